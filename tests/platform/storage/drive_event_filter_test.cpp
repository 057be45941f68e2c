// Which kernel device events reach the service: those of devices that can
// be its drives or their volumes, and no others, on a block-device folder
// laid out as the kernel's.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/storage/drive_event_filter.h"
#include "support/care_root.h"

namespace care::platform {
namespace {

namespace fs = std::filesystem;

class DriveEventFilterTest : public ::testing::Test {
protected:
    DriveEventFilterTest() {
        std::ofstream(root.Path() / "vdrives.ini") << "[VirtualDrives]\nRealDrives=0\n\n[Drive0]\nFlavour=SataSsd\n"
                                                      "Model=SSDCare Demo SATA SSD 256GB\nCapacityBytes=1048576\n"
                                                      "Image=ssd0.img\n";
        std::ofstream(root.Path() / "ssd0.img") << "image";
        std::ofstream(root.Path() / "other.img") << "foreign";
        fs::create_directories(sys);
    }

    // Attaches (or with an empty file, detaches) loop device `name`.
    void Loop(const std::string& name, const fs::path& backing) {
        fs::create_directories(sys / name / "loop");
        if (backing.empty())
            fs::remove(sys / name / "loop" / "backing_file");
        else
            std::ofstream(sys / name / "loop" / "backing_file") << backing.string() << "\n";
    }

    test::CareRoot root;
    fs::path sys = root.Path() / "sys-block";
};

TEST_F(DriveEventFilterTest, PassesDrivesAndTheirVolumesOnly) {
    Loop("loop1", root.Path() / "ssd0.img");   // attached before the filter
    DriveEventFilter filter(sys);
    Loop("loop2", root.Path() / "other.img");
    Loop("loop3", root.Path() / "ssd0.img");

    struct Case {
        const char* name;
        DeviceEvent event;
        bool concerns;
    };
    const Case cases[] = {
        {"a USB device", {kDeviceArrival, ""}, true},
        {"messages lost", {kDeviceNodesChanged, ""}, true},
        {"a real disk", {kDeviceArrival, "sdb"}, true},
        {"an NVMe namespace", {kDeviceArrival, "nvme0n1"}, true},
        {"device mapper", {kDeviceArrival, "dm-0"}, false},
        {"a RAM disk", {kDeviceArrival, "zram0"}, false},
        {"a loop device over another file", {kDeviceNodesChanged, "loop2"}, false},
        {"a loop device over a drive's image", {kDeviceNodesChanged, "loop3"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filter.Concerns(c.event), c.concerns);
    }

    // Detached, the loop names no image any more: one seen over a drive's
    // image still concerns the drives, once; a foreign one does not.
    for (const char* name : {"loop1", "loop2", "loop3"}) Loop(name, {});
    EXPECT_TRUE(filter.Concerns({kDeviceNodesChanged, "loop1"})) << "attached before the filter began";
    EXPECT_TRUE(filter.Concerns({kDeviceNodesChanged, "loop3"}));
    EXPECT_FALSE(filter.Concerns({kDeviceNodesChanged, "loop3"}));
    EXPECT_FALSE(filter.Concerns({kDeviceNodesChanged, "loop2"}));
}

}  // namespace
}  // namespace care::platform
