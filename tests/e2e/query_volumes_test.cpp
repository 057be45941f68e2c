// The volumes of request 0: a drive's mounted partitions (ext4 on loop
// devices over its image) come back in letter order after the count the
// client sent, other drives' volumes stay out, and the list stops at 32.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/drive_info_reply.h"
#include "query_fixture.h"
#include "support/volume_images.h"

namespace care::test {
namespace {

TEST(QueryVolumes, DriveInfoListsTheDrivesOwnVolumes) {
    if (auto reason = MountSkipReason()) GTEST_SKIP() << *reason;
    CareRoot root;
    VolumeBench bench(root.Path());
    ServiceProcess service;
    const std::vector<PartitionSpec> parts = {{2048, 20480, "83", true}, {24576, 16384, "83", false}};
    VirtualDriveSpec ssd;
    ssd.model = kSsdModel;
    VirtualDriveSpec hdd;
    hdd.flavour = "SataHdd";
    hdd.model = kHddModel;
    ASSERT_TRUE(bench.AddDrive(ssd, 32 << 20, parts));
    ASSERT_TRUE(bench.AddDrive(hdd, 32 << 20, {{2048, 20480, "83", false}}));
    ASSERT_TRUE(bench.MountPartition(0, 0, VolumeBench::Format::Ext4));
    ASSERT_TRUE(bench.MountPartition(0, 1, VolumeBench::Format::Ext4));
    ASSERT_TRUE(bench.MountPartition(1, 0, VolumeBench::Format::Ext4));
    ASSERT_TRUE(service.Start());

    _DRIVE_INFO_REPLY reply{};
    ASSERT_EQ(SSDSVCGetDriveInfo(0, &reply), 0);
    ASSERT_EQ(int32_t{reply.volumeCount}, 2);
    EXPECT_LT(int32_t{reply.volumes[0].letterIndex}, int32_t{reply.volumes[1].letterIndex});
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const _DRIVE_VOLUME& v = reply.volumes[i];
        EXPECT_GE(int32_t{v.letterIndex}, 2) << "A: and B: are never given";
        EXPECT_EQ(uint64_t{v.firstSector}, parts[i].startSector);   // packed fields are copied, not bound
        EXPECT_EQ(uint64_t{v.sectorCount}, parts[i].sectors);
        EXPECT_EQ(uint32_t{v.bytesPerSector}, 512u);
        EXPECT_EQ(int{v.partitionType}, 0x83);
        EXPECT_EQ(int{v.bootIndicator}, i == 0 ? 1 : 0);
        EXPECT_EQ(int32_t{v.fileSystem}, kFsOther);
        EXPECT_GT(uint64_t{v.totalBytes}, 0u);
    }

    _DRIVE_INFO_REPLY other{};
    ASSERT_EQ(SSDSVCGetDriveInfo(1, &other), 0);
    ASSERT_EQ(int32_t{other.volumeCount}, 1);
    EXPECT_EQ(uint64_t{other.volumes[0].firstSector}, 2048u);
    EXPECT_NE(int32_t{other.volumes[0].letterIndex}, int32_t{reply.volumes[0].letterIndex});
    EXPECT_NE(int32_t{other.volumes[0].letterIndex}, int32_t{reply.volumes[1].letterIndex});

    // A client count of 31 leaves room for one entry: the first by letter.
    auto record = RawRecord(0, 3252);
    Put<int32_t>(record, 12, 0);
    Put<int32_t>(record, 16 + 1184, 31);
    ASSERT_EQ(ExchangeRaw(record), 0);
    EXPECT_EQ(Get<int32_t>(record, 16 + 1184), 32);
    _DRIVE_VOLUME last;
    std::memcpy(&last, record.data() + 16 + 1188 + 31 * sizeof(_DRIVE_VOLUME), sizeof last);
    EXPECT_EQ(int32_t{last.letterIndex}, int32_t{reply.volumes[0].letterIndex});
}

}  // namespace
}  // namespace care::test
