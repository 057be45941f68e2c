// Which block devices keep a kernel disk busy, on a sysfs tree laid out as
// the kernel lays out two SATA disks with partitions: a mounted partition
// counts, one the caller holds itself does not, nor the disk's own node,
// an idle partition, or anything on the other disk.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/volumes/disk_users.h"
#include "support/care_root.h"

namespace care::platform {
namespace {

namespace fs = std::filesystem;

class FakeSysfs {
public:
    FakeSysfs() {
        fs::create_directories(Sys() / "class" / "block");
        fs::create_directories(Sys() / "dev" / "block");
        fs::create_directories(Dev());
    }
    fs::path Sys() const { return root_.Path() / "sys"; }
    fs::path Dev() const { return root_.Path() / "dev"; }

    // A disk (partition 0) or one of its partitions, as sysfs shows it;
    // partitions are named after the disk unless `partName` says otherwise.
    void Add(const std::string& disk, int partition, uint32_t major, uint32_t minor, uint64_t start = 0,
             const std::string& partName = "") {
        const std::string name =
            partition == 0 ? disk : (partName.empty() ? disk + std::to_string(partition) : partName);
        fs::path node = Sys() / "devices" / "ata1" / "block" / disk;
        if (partition != 0) node /= name;
        fs::create_directories(node);
        std::ofstream(node / "dev") << major << ":" << minor << "\n";
        if (partition != 0) {
            std::ofstream(node / "partition") << partition << "\n";
            std::ofstream(node / "start") << start << "\n";
        }
        fs::create_symlink(node, Sys() / "class" / "block" / name);
        fs::create_symlink(node, Sys() / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor)));
        std::ofstream(Dev() / name);   // a plain file: an exclusive open of it always succeeds
    }
    // A loop device's backing file or device, as sysfs shows it.
    void Back(const std::string& loop, const std::string& backing) {
        const fs::path dir = Sys() / "devices" / "ata1" / "block" / loop / "loop";
        fs::create_directories(dir);
        std::ofstream(dir / "backing_file") << backing << "\n";
    }
    // `holder` (device mapper, md...) stands on `device`.
    void Hold(const std::string& device, const std::string& holder) {
        fs::create_directories(fs::canonical(Sys() / "class" / "block" / device) / "holders" / holder);
    }

private:
    test::CareRoot root_;
};

MountEntry Mounted(uint32_t major, uint32_t minor, const std::string& where) {
    MountEntry m;
    m.major = major;
    m.minor = minor;
    m.mountPoint = where;
    m.fsType = "ext4";
    return m;
}

TEST(DiskUsers, MountedPartitionsOfTheDiskAreBusyUnlessTheCallerHoldsThem) {
    FakeSysfs sys;
    sys.Add("sda", 0, 8, 0);
    sys.Add("sda", 1, 8, 1, 2048);
    sys.Add("sda", 2, 8, 2, 1050624);
    sys.Add("sda", 3, 8, 3, 2099200);
    sys.Add("sdb", 0, 8, 16);
    sys.Add("sdb", 1, 8, 17, 2048);
    const std::vector<PhysicalDriveEntry> drives = {{0, false, "/dev/sda"}, {1, false, "/dev/sdb"}};
    // sda itself (whole-disk users are the caller's business), sda1 and
    // sda3 and sdb1 are mounted; sda2 is idle.
    const std::vector<MountEntry> mounts = {Mounted(8, 0, "/mnt/whole"), Mounted(8, 1, "/mnt/a1"),
                                            Mounted(8, 3, "/mnt/a3"), Mounted(8, 17, "/mnt/b1")};

    struct Case {
        const char* name;
        uint32_t disk;
        std::vector<DeviceNumberPair> own;
        std::vector<std::string> busy;
    };
    const Case cases[] = {
        {"nothing held by the caller", 0, {}, {"sda1", "sda3"}},
        {"the caller holds sda1", 0, {{8, 1}}, {"sda3"}},
        {"the caller holds both", 0, {{8, 1}, {8, 3}}, {}},
        {"the other disk", 1, {}, {"sdb1"}},
        {"a disk with no node", 2, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BusyDevicesOnDisk(c.disk, drives, mounts, c.own, sys.Sys(), sys.Dev()), c.busy);
    }
}

// Devices stacked on the disk count however deep: a device-mapper target on
// a partition, a loop device over the whole disk and the partition of that
// loop, a loop over that loop. A loop over some other file does not.
TEST(DiskUsers, DevicesStackedOnTheDiskAreBusyWhenUsed) {
    FakeSysfs sys;
    sys.Add("sda", 0, 8, 0);
    sys.Add("sda", 1, 8, 1, 2048);
    sys.Add("dm-0", 0, 253, 0);
    sys.Hold("sda1", "dm-0");
    sys.Add("loop0", 0, 7, 0);
    sys.Back("loop0", "/dev/sda");
    sys.Add("loop0", 1, 259, 0, 2048, "loop0p1");
    sys.Add("loop1", 0, 7, 1);
    sys.Back("loop1", "/dev/loop0");
    sys.Add("loop2", 0, 7, 2);
    sys.Back("loop2", "/srv/other.img");
    const std::vector<PhysicalDriveEntry> drives = {{0, false, "/dev/sda"}};

    struct Case {
        const char* name;
        std::vector<MountEntry> mounts;
        std::vector<std::string> busy;
    };
    const Case cases[] = {
        {"nothing mounted", {}, {}},
        {"device mapper on a partition", {Mounted(253, 0, "/mnt/dm")}, {"dm-0"}},
        {"partition of a loop over the disk", {Mounted(259, 0, "/mnt/lp")}, {"loop0p1"}},
        {"loop over a loop over the disk", {Mounted(7, 1, "/mnt/l1")}, {"loop1"}},
        {"loop over another file", {Mounted(7, 2, "/mnt/l2")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BusyDevicesOnDisk(0, drives, c.mounts, {}, sys.Sys(), sys.Dev()), c.busy);
    }
}

}  // namespace
}  // namespace care::platform
