// Cutting file extents into TRIM ranges, the range entries a command
// carries, and the engine's tuning as the settings file gives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/jobs/trim/trim_ranges.h"
#include "agent/jobs/trim/trim_settings.h"
#include "support/care_root.h"

namespace care::host {

// Found by the vectors' comparison through the record's namespace.
bool operator==(const _TRIM_FILE_EXTENT& a, const _TRIM_FILE_EXTENT& b) {
    // Two extents are equal when their start sector and sector count both match; EXPECT_EQ on
    // whole Ranges vectors compares them element by element with this.
    return a.startLba == b.startLba && a.sectorCount == b.sectorCount;
}

namespace {

using Ranges = std::vector<_TRIM_FILE_EXTENT>;

// One table row holds the extent to cut, the sector size in bytes, MAX_RANGE in bytes and the
// pieces the cut must give. For example, 0x1000000 is 16 MiB, which is 32768 sectors of 512 bytes
// or 4096 sectors of 4096 bytes.
struct SplitCase {
    const char* name;
    _TRIM_FILE_EXTENT extent;
    uint32_t bytesPerSector;
    uint32_t maxRange;
    Ranges expected;
};

TEST(SplitTrimExtent, AlignsCutsAndDropsShortPieces) {
    // These rows use the default minimum of 4096 bytes, which is 8 sectors of 512. {13, 100}
    // starts at 16 and loses 3 sectors, giving 97. {0, 100000} gives three 32768-sector pieces
    // with 1696 left over. {9, 10} keeps only 3 sectors after moving to 16, which is under 8, so
    // it gives nothing. At 64 MiB the 16-bit count limit gives 65528, the largest multiple of 8
    // below 65536, and 70000 - 65528 = 4472.
    const SplitCase cases[] = {
        {"misaligned start moves up to a multiple of 8", {13, 100}, 512, 0x1000000, {{16, 97}}},
        {"long extent in 16 MiB pieces", {0, 100000}, 512, 0x1000000, {{0, 32768}, {32768, 32768}, {65536, 32768}, {98304, 1696}}},
        {"short misaligned extent gives nothing", {13, 3}, 512, 0x1000000, {}},
        {"what is left after aligning is under the minimum", {9, 10}, 512, 0x1000000, {}},
        {"short last piece is dropped", {0, 32768 + 7}, 512, 0x1000000, {{0, 32768}}},
        {"4 KiB sectors", {8, 5000}, 4096, 0x1000000, {{8, 4096}, {4104, 904}}},
        // A range entry counts at most 65535 sectors: a larger MAX_RANGE is cut
        // to aligned pieces that fit.
        {"pieces fit the entry's 16-bit count", {0, 70000}, 512, 0x4000000, {{0, 65528}, {65528, 4472}}},
    };
    for (const auto& c : cases) {
        TrimTuning t;
        t.maxRange = c.maxRange;
        Ranges out;
        int cuts = 0;
        // The callback answers 0 after each piece so the cut goes on, and a cut that finishes
        // returns 1000.
        EXPECT_EQ(SplitTrimExtent(c.extent, t, c.bytesPerSector, out, [&] { ++cuts; return 0; }), 1000) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(SplitTrimExtent, StopAnswerEndsTheCut) {
    Ranges out;
    // The callback is asked after a piece has been added. Answering 1 at once leaves only the
    // first 32768-sector piece in out, and the cut returns 1002.
    EXPECT_EQ(SplitTrimExtent({0, 100000}, TrimTuning{}, 512, out, [] { return 1; }), 1002);
    EXPECT_EQ(out, (Ranges{{0, 32768}}));
}

// Each 8-byte entry holds the start LBA in its low six bytes and the count in its top two, both
// little-endian. So 0x123456789ABC gives BC 9A 78 56 34 12, and 65528 is 0xFFF8, giving F8 FF.
TEST(DsmPayload, EntriesAreLittleEndian48BitLbaAnd16BitCount) {
    const Ranges r = {{0x0000123456789ABCull, 0x1234}, {8, 65528}};
    const auto p = BuildDsmPayload(r);
    ASSERT_EQ(p.size(), 512u);
    const uint8_t first[] = {0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, 0x34, 0x12};
    const uint8_t second[] = {8, 0, 0, 0, 0, 0, 0xF8, 0xFF};
    EXPECT_TRUE(std::equal(std::begin(first), std::end(first), p.begin()));
    EXPECT_TRUE(std::equal(std::begin(second), std::end(second), p.begin() + 8));
    EXPECT_TRUE(std::all_of(p.begin() + 16, p.end(), [](uint8_t b) { return b == 0; })) << "unused entries are zero";
}

// A 512-byte block holds 64 entries, so the payload is rounded up to whole blocks for the ranges
// given. For example, 65 ranges need two blocks (1024 bytes), and the default 512-range command
// fills eight blocks (4096 bytes).
TEST(DsmPayload, SizeIsWholeBlocksOfTheBatch) {
    TrimTuning t;
    EXPECT_EQ(DsmRangesPerCommand(t), 512u);
    for (auto [ranges, bytes] : {std::pair{1u, 512u}, {64u, 512u}, {65u, 1024u}, {512u, 4096u}}) {
        EXPECT_EQ(BuildDsmPayload(Ranges(ranges, {8, 8})).size(), bytes) << ranges << " ranges";
    }
}

TEST(TrimSettings, FileValuesScaleAndZeroKeepsTheDefault) {
    test::CareRoot root;
    const auto file = root.Path() / "ZelStoCfg.ini";
    TrimTuning t;
    t.retry = 99;
    // With no file every field goes back to its default, so the retry of 99 set above becomes 5,
    // and the call answers 1.
    EXPECT_EQ(LoadTrimSettings(t, 0, file), 1) << "missing file";
    EXPECT_EQ(t.retry, 5u);
    EXPECT_EQ(t.timeout, 1u);
    EXPECT_EQ(t.freeArea, 0x40000000u);

    std::ofstream(file) << "[0]\nRETRY=3\n[7]\nMAX_RANGE=8192\nMIN_RANGE=0\nRETRY=2\nINTERVAL=50\n"
                           "TIMEOUT=2\nFREEAREA=3\nENTRY=1\n";
    // The second argument picks section [7]; the RETRY in [0] does not leak into it.
    LoadTrimSettings(t, 7, file);
    EXPECT_EQ(t.maxRange, 8192u);
    EXPECT_EQ(t.minRange, 4096u) << "0 keeps the default";
    EXPECT_EQ(t.retry, 2u);
    EXPECT_EQ(t.interval, 50u);
    EXPECT_EQ(t.timeout, 120u) << "minutes in the file, seconds in the engine";
    EXPECT_EQ(t.freeArea, 3ull << 30) << "GiB in the file";
    EXPECT_EQ(t.entry, 1u);
    // Here t still holds [7]'s values; loading a section the file lacks puts the defaults back
    // rather than keeping them.
    LoadTrimSettings(t, 4, file);
    EXPECT_EQ(t.retry, 5u) << "a missing section gives the defaults";
    LoadTrimSettings(t, 0, file);
    EXPECT_EQ(t.retry, 3u);
}

// Any change to TrimTuning's defaults has to go into the shipped file's [0] section too, and the
// other way round.
TEST(TrimSettings, ShippedFileHoldsTheDefaults) {
    TrimTuning shipped;
    shipped.retry = 0;
    LoadTrimSettings(shipped, 0, std::filesystem::path(CARE_SOURCE_DIR) / "dist" / "ZelStoCfg.ini");
    const TrimTuning d;
    EXPECT_EQ(shipped.maxRange, d.maxRange);
    EXPECT_EQ(shipped.minRange, d.minRange);
    EXPECT_EQ(shipped.retry, d.retry);
    EXPECT_EQ(shipped.interval, d.interval);
    EXPECT_EQ(shipped.timeout, d.timeout);
    EXPECT_EQ(shipped.freeArea, d.freeArea);
    EXPECT_EQ(shipped.entry, d.entry);
}

}  // namespace
}  // namespace care::host
