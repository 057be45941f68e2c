// The TRIM layout map: each block classed by its volume's free-space map and
// the volume's prepared ranges, each cell by the class most blocks have.
#include <gtest/gtest.h>

#include "agent/jobs/trim/trim_layout.h"

namespace care::host {
namespace {

// A disk of 8192 sectors with one volume at 2048..6143 whose first cluster
// (8 sectors) is in use and whose prepared range covers 3072..4095.
class TrimLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        volume.volume.firstSector = 2048;
        volume.volume.sectorCount = 4096;
        volume.volume.bytesPerSector = 512;
        scan.sectorsPerCluster = 8;
        scan.dataStart = 2048;
        scan.clusterCount = 512;
        ASSERT_TRUE(scan.AllocateBitmap());
        scan.SetCluster(0);
        engine.ranges = {{3072, 1024}};
    }
    TrimLayoutSource Source() { return {{&volume, 1}, {&scan, 1}, {&enginePtr, 1}}; }

    alignas(8) _DEVICE_PARTITION volume{};
    CFreeSpaceScan scan;
    CTrimJob engine;
    CTrimJob* enginePtr = &engine;
};

TEST_F(TrimLayoutTest, BlocksAreClassedByBitmapThenRanges) {
    const struct {
        uint64_t block;
        int cls;
    } cases[] = {{0, 1}, {2048, 1}, {2112, 0}, {3072, 2}, {4032, 2}, {4096, 0}, {6080, 0}, {6144, 1}};
    TrimLayoutCursor cursor;
    const auto source = Source();
    for (const auto& c : cases) EXPECT_EQ(ClassifyDiskBlock(c.block, cursor, source), c.cls) << c.block;
    TrimLayoutSource none{};
    EXPECT_EQ(ClassifyDiskBlock(3072, cursor, none), 1) << "no listed volume";
}

TEST_F(TrimLayoutTest, CellsTakeTheStrictMajority) {
    LayoutMap map{};
    ASSERT_EQ(BuildTrimLayout(map, 8192, Source(), nullptr), 0);
    // 700 cells over 128 blocks: one block per cell or none (a cell with no
    // block has a tie and shows 0).
    auto cellOf = [](uint64_t sector) { return static_cast<std::size_t>(700.0 / 8192 * sector); };
    EXPECT_EQ(map[cellOf(0)], 1);
    EXPECT_EQ(map[cellOf(2048)], 1);
    EXPECT_EQ(map[cellOf(2112)], 0);
    EXPECT_EQ(map[cellOf(3072)], 2);
    EXPECT_EQ(map[cellOf(4032)], 2);
    EXPECT_EQ(map[cellOf(5000 / 64 * 64)], 0);
    EXPECT_EQ(map[cellOf(8128)], 1);
    EXPECT_EQ(map[cellOf(2048) + 1], 0) << "a cell no block falls in";

    EXPECT_EQ(BuildTrimLayout(map, 8192, Source(), [] { return true; }), 2002);
    EXPECT_TRUE(std::all_of(map.begin(), map.begin() + 700, [](uint8_t c) { return c == 0; }));
}

}  // namespace
}  // namespace care::host
