// The drive information request describes the drive's volumes as they are
// when it is asked: the service keeps its reading of the machine's drives
// between requests, and a mount or an unmount made just before the request
// is in the answer without any wait.
#include <gtest/gtest.h>

#include "common/drive_info_reply.h"
#include "link/carelink.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/volume_images.h"

namespace care {
namespace {

TEST(DriveInfoVolumes, MountsAndUnmountsShowInTheNextAnswer) {
    if (auto why = test::MountSkipReason()) GTEST_SKIP() << *why;
    test::CareRoot root;
    test::VolumeBench bench(root.Path());
    test::VirtualDriveSpec ssd;
    ssd.model = "SSDCare Demo SATA SSD 256GB";
    ASSERT_TRUE(bench.AddDrive(ssd, 64ull << 20, {{2048, 40960, "83", false}, {43008, 40960, "83", false}}));
    auto first = bench.MountPartition(0, 0, test::VolumeBench::Format::Ext4);
    ASSERT_TRUE(first);
    test::ServiceProcess service;
    ASSERT_TRUE(service.Start());

    auto volumes = [] {
        _DRIVE_INFO_REPLY reply{};
        EXPECT_EQ(SSDSVCGetDriveInfo(0, &reply), 0);
        std::string letters;
        for (int i = 0; i < reply.volumeCount; ++i) letters += static_cast<char>('A' + reply.volumes[i].letterIndex);
        return letters;
    };
    EXPECT_EQ(volumes(), "C");
    EXPECT_EQ(volumes(), "C") << "answered again from what was read";
    auto second = bench.MountPartition(0, 1, test::VolumeBench::Format::Ext4);
    ASSERT_TRUE(second);
    EXPECT_EQ(volumes(), "CD");
    bench.Unmount(first->mountPoint);
    EXPECT_EQ(volumes(), "D");
}

}  // namespace
}  // namespace care
