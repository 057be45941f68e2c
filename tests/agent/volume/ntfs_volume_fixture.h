// A virtual SSD with one NTFS partition (mkntfs, mounted through ntfs-3g on
// a loop device at the partition's offset), and the service's record of
// that volume, for the tests of the engines that work on a volume.
#pragma once

#include <gtest/gtest.h>

#include "agent/command/drive_access.h"
#include "agent/command/volume_info.h"
#include "platform/volumes/volumes.h"
#include "support/care_root.h"
#include "support/volume_images.h"

namespace care::host::test_support {

class NtfsVolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = test::MountSkipReason()) GTEST_SKIP() << *why;
        test::VirtualDriveSpec ssd;
        ssd.model = "SSDCare Demo SATA SSD 256GB";
        ASSERT_TRUE(bench.AddDrive(ssd, 96 << 20, {{2048, 160000, "7", false}}));
        auto m = bench.MountPartition(0, 0, test::VolumeBench::Format::Ntfs);
        ASSERT_TRUE(m);
        mounted = *m;
        for (const auto& v : platform::ListVolumes())
            if (v.mountPoint == mounted.mountPoint) letter = v.letter;
        ASSERT_NE(letter, 0);
        CDriveAccess access;
        ASSERT_EQ(GetVolumeInfo(volume, access, letter - 'A'), 0);
        ASSERT_EQ(volume.volume.fileSystem, kFsNtfs);
    }
    uint64_t FreeBytes() { return platform::GetDiskFreeSpaceEx(letter)->freeBytesAvailable; }

    test::CareRoot root;
    test::VolumeBench bench{root.Path()};
    test::VolumeBench::Mounted mounted;
    char letter = 0;
    alignas(8) _DEVICE_PARTITION volume{};
};

}  // namespace care::host::test_support
