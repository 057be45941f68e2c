// A drive that goes away in the middle of a request: its commands report the
// device gone, which reaches the caller as the path's failure code, never as
// success, and everything else goes on being served.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "agent/command/ata_smart.h"
#include "agent/command/drive_access.h"
#include "agent/command/drive_identify.h"
#include "common/drive_info_reply.h"
#include "link/carelink.h"
#include "platform/objects/roots.h"
#include "platform/storage/storage.h"
#include "platform/volumes/device_path.h"
#include "forwarding_device.h"
#include "support/care_root.h"
#include "support/service_process.h"

namespace care::test {
namespace {

constexpr char kSsd[] = "[Drive0]\nFlavour=SataSsd\nModel=SSDCare Demo SATA SSD 256GB\nSerial=GONE-SSD\n"
                        "CapacityBytes=33554432\nImage=ssd.img\n";
constexpr char kNvme[] = "[Drive1]\nFlavour=Nvme\nModel=SSDCare N1 NVMe\nSerial=GONE-NVME\nCapacityBytes=33554432\n"
                         "Image=nvme.img\n";

void WriteList(const std::string& sections) {
    std::ofstream(platform::VirtualDriveListPath(), std::ios::trunc) << "[VirtualDrives]\nRealDrives=0\n\n" << sections;
}

// The real drive, with its list entry taken off just before the n-th
// command reaches it: the unplug happens between two commands of a request.
class UnplugBeforeCommand final : public ForwardingDevice {
public:
    UnplugBeforeCommand(std::unique_ptr<platform::StorageDevice> d, int n, std::function<void()> unplug)
        : ForwardingDevice(std::move(d)), n_(n), unplug_(std::move(unplug)) {}
    platform::PassThroughResult AtaPassThroughDirect(platform::AtaPassThrough& r) override {
        Count();
        return ForwardingDevice::AtaPassThroughDirect(r);
    }
    platform::PassThroughResult ScsiPassThroughDirect(platform::ScsiPassThrough& r) override {
        Count();
        return ForwardingDevice::ScsiPassThroughDirect(r);
    }

private:
    void Count() {
        if (++seen_ == n_) unplug_();
    }
    int n_, seen_ = 0;
    std::function<void()> unplug_;
};

DriveEnvironment UnplugEnvironment(int n, std::function<void()> unplug) {
    DriveEnvironment env = DefaultDriveEnvironment();
    env.openDevice = [n, unplug](std::string_view path) -> std::unique_ptr<platform::StorageDevice> {
        auto d = platform::OpenStorage(path);
        if (!d) return nullptr;
        return std::make_unique<UnplugBeforeCommand>(std::move(d), n, unplug);
    };
    return env;
}

TEST(DeviceGone, MidRequestGivesTheFailureCodeOfThePath) {
    CareRoot root;
    struct Case {
        const char* what;
        int drive;
        int command;       // the command before which the drive goes
        int expected;      // GetDriveInfo's result
    };
    // SATA: IDENTIFY is the first command (the direct path's 7); NVMe:
    // INQUIRY is its only one (the SCSI path's 255).
    for (const Case& c : {Case{"SATA SSD before IDENTIFY", 0, 1, 7}, Case{"NVMe before INQUIRY", 1, 1, 255}}) {
        SCOPED_TRACE(c.what);
        WriteList(std::string(kSsd) + kNvme);
        const std::string keep = c.drive == 0 ? kNvme : kSsd;
        const DriveEnvironment env = UnplugEnvironment(c.command, [&] { WriteList(keep); });
        CDriveAccess access(env);
        _DRIVE_INFO info;
        EXPECT_EQ(GetDriveInfo(access, c.drive, info, env), c.expected);
        EXPECT_EQ(info.model[0], 0) << "nothing is reported that was not read";
        // The other drive is served as before.
        CDriveAccess other;
        EXPECT_EQ(GetDriveInfo(other, 1 - c.drive, info), 0);
    }

    // An open handle on a drive that went away: every command says so.
    WriteList(std::string(kSsd) + kNvme);
    CDriveAccess access;
    ASSERT_EQ(access.driveHandle.Open(true, 0), 0);
    WriteList(kNvme);
    std::array<uint8_t, 512> smart{};
    EXPECT_EQ(AtaSmartRead(access, smart, kSmartReadData, 0), 7);
    EXPECT_EQ(access.driveHandle.LastKind(), platform::PassThroughKind::DeviceGone);
    EXPECT_EQ(access.driveHandle.Device()->Read(0, smart), platform::IoError::NotFound);
}

TEST(DeviceGone, TheServiceGoesOnServing) {
    CareRoot root;
    WriteList(std::string(kSsd) + kNvme);
    ServiceProcess service;
    ASSERT_TRUE(service.Start());
    _DRIVE_INFO_REPLY reply{};
    ASSERT_EQ(SSDSVCGetDriveInfo(0, &reply), 0);
    WriteList(kNvme);
    std::array<uint8_t, 512> identify{};
    identify.fill(0x5A);
    EXPECT_EQ(SSDSVCGetIdentify(0, identify.data()), 5) << "the drive is no longer there to open";
    EXPECT_EQ(identify[0], 0x5A) << "nothing written for a failed request";
    EXPECT_EQ(SSDSVCGetDriveInfo(0, &reply), 5);
    EXPECT_EQ(SSDSVCGetDriveInfo(1, &reply), 0);
    EXPECT_STREQ(reply.info.serial, "GONE-NVM");
    EXPECT_EQ(service.Stop(), 0);
}

}  // namespace
}  // namespace care::test
