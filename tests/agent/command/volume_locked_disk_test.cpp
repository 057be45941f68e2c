// The locked-disk record holds volume handles whose locks must end with it.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/volumes/device_path.h"
#include "agent/command/locked_disk.h"
#include "platform/volumes/volumes.h"
#include "support/care_root.h"
#include "support/volume_images.h"

namespace care {
namespace {

TEST(VolumeLockedDisk, DestroyingTheRecordReleasesItsVolumes) {
    // Mounting a real NTFS volume is not possible everywhere, so the test is skipped with the
    // reason the helper gives.
    if (auto why = test::MountSkipReason()) GTEST_SKIP() << *why;
    test::CareRoot root;
    test::VolumeBench bench(root.Path());
    test::VirtualDriveSpec drive;
    drive.model = "LOCKED DISK SSD";
    ASSERT_TRUE(bench.AddDrive(drive, 32 << 20, {{2048, 40960, "7", true}}));
    const auto ntfs = bench.MountPartition(0, 0, test::VolumeBench::Format::Ntfs);
    ASSERT_TRUE(ntfs);
    std::ofstream(root.Path() / "ZelStoDrv.ini") << "[DRV]\nUseUSB=1\n";
    // Only the path of drive letter C is sent to the volume opened by letter; every other path
    // goes to plain storage opening.
    const DriveEnvironment environment{[](std::string_view path) -> std::unique_ptr<platform::StorageDevice> {
                                           if (path == "\\\\.\\C:") return platform::OpenVolumeByLetter('C');
                                           return platform::OpenStorage(path);
                                       },
                                       DriveListFile{root.Path() / "ZelStoDrv.ini", {}}, nullptr};
    // On Linux an O_EXCL open of a block device fails while the device is mounted or held by
    // another exclusive user. The descriptor is closed at once, so the probe itself holds nothing.
    auto exclusive = [&] {
        const int fd = open(ntfs->device.c_str(), O_RDONLY | O_EXCL);
        if (fd >= 0) close(fd);
        return fd >= 0;
    };

    auto locked = std::make_unique<CLockedDisk>(environment);
    // Slot 2 and bit 2 of letterMask used below both stand for the letter C that the environment
    // routes to the test volume.
    CDriveHandle& c = locked->volumes[2]->driveHandle;
    ASSERT_EQ(c.Open(false, 2), 0);
    ASSERT_EQ(c.Device()->LockVolume(), platform::IoError::None);
    ASSERT_EQ(c.Device()->DismountVolume(), platform::IoError::None);
    // Setting the bit records in the record that slot 2 holds a locked, dismounted volume, which
    // its destruction must undo.
    locked->letterMask = 1 << 2;
    EXPECT_FALSE(test::IsMounted(ntfs->mountPoint));
    EXPECT_FALSE(exclusive());

    // Destroying the record must unlock and close the volume handle, so the exclusive open
    // succeeds again.
    locked.reset();
    EXPECT_TRUE(exclusive());
}

}  // namespace
}  // namespace care
