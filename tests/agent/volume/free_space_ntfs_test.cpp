// The free-space map of NTFS volumes: real volumes made by mkntfs and
// filled through ntfs-3g, checked bit by bit against the $Bitmap that
// ntfscat reads and against a fragmented file's runs as ntfscluster dumps
// them; a hand-made volume whose $Bitmap lies in several runs; and
// the runlist and record decoding on their own.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>

#include "agent/volume/free_space_scan.h"
#include "agent/volume/ntfs_records.h"
#include "agent/volume/volume_reader.h"
#include "common/result_codes.h"
#include "support/care_root.h"
#include "support/volume_images.h"

namespace care::host {
namespace {

namespace fs = std::filesystem;

// Builds a scan of a bare NTFS image from sector 0 with 512-byte sectors. onBattery answers false
// so the power check never ends it.
CFreeSpaceScan NtfsScan(uint64_t sectors) {
    CFreeSpaceScan scan;
    scan.partition.volume.fileSystem = kFsNtfs;
    scan.partition.volume.sectorCount = sectors;
    scan.partition.volume.bytesPerSector = 512;
    scan.partition.volume.letterIndex = 7;
    scan.onBattery = [] { return false; };
    return scan;
}

// Cluster n is bit n % 8 of byte n / 8, lowest bit first.
uint64_t Bit(const std::vector<uint8_t>& map, uint64_t n) { return (map[n / 8] >> (n % 8)) & 1; }

// ---- runlists and records ----

struct RunCase {
    const char* name;
    std::vector<uint8_t> bytes;
    // std::nullopt means DecodeRunList must reject the bytes.
    std::optional<std::vector<DataRun>> expected;
};

TEST(NtfsRunList, DecodesRelativeSignedOffsetsAndSparseRuns) {
    using Runs = std::vector<DataRun>;
    // A header byte's low nibble is the size of the length field and its high nibble the size of
    // the signed offset field; each offset is relative to the previous run's start. So 0x21 08 00
    // 01 is 8 clusters at 0x0100 = 256. 0xD8 is -40, so 100 goes back to 60. Header 0x01 has no
    // offset, making a sparse run that leaves the position at 10, so the next +5 lands on 15. 0x80
    // is -128, so 512 becomes 384. The rejected rows lack the final zero, run past the end, give
    // the length field zero bytes, reach 5 - 16 = -11, or ask for a nine-byte field.
    const RunCase cases[] = {
        {"one run", {0x21, 0x08, 0x00, 0x01, 0x00}, Runs{{256, 8, false}}},
        {"second run goes back",
         {0x11, 0x04, 0x64, 0x11, 0x02, 0xD8, 0x00},
         Runs{{100, 4, false}, {60, 2, false}}},
        {"sparse run keeps the position",
         {0x11, 0x01, 0x0A, 0x01, 0x05, 0x11, 0x01, 0x05, 0x00},
         Runs{{10, 1, false}, {0, 5, true}, {15, 1, false}}},
        {"offset of 0x80 in one byte is negative", {0x21, 0x01, 0x00, 0x02, 0x11, 0x01, 0x80, 0x00},
         Runs{{512, 1, false}, {384, 1, false}}},
        {"wide fields", {0x84, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00},
         Runs{{0x100000000, 0x01000000, false}}},
        {"no end marker", {0x11, 0x01, 0x05}, std::nullopt},
        {"field past the end", {0x21, 0x01, 0x05}, std::nullopt},
        {"zero length field", {0x10, 0x05, 0x00}, std::nullopt},
        {"cluster below zero", {0x11, 0x01, 0x05, 0x11, 0x01, 0xF0, 0x00}, std::nullopt},
        {"nine-byte field", {0x19, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x00}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = DecodeRunList(c.bytes);
        // Success must agree first; a rejected case has nothing more to compare.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        ASSERT_EQ(got->size(), c.expected->size());
        for (std::size_t i = 0; i < got->size(); ++i) {
            EXPECT_EQ((*got)[i].lcn, (*c.expected)[i].lcn) << i;
            EXPECT_EQ((*got)[i].clusters, (*c.expected)[i].clusters) << i;
            EXPECT_EQ((*got)[i].sparse, (*c.expected)[i].sparse) << i;
        }
    }
}

// ---- a hand-made volume ----

void Put16(std::vector<uint8_t>& b, std::size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
// These helpers write in host byte order, which matches the on-disk little-endian order only on a
// little-endian host.
void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void Put64(std::vector<uint8_t>& b, std::size_t at, uint64_t v) { std::memcpy(&b[at], &v, 8); }

// 16384 one-sector clusters need 16384 bits, which is 2048 bytes of $Bitmap, or four 512-byte
// clusters.
constexpr uint64_t kHandSectors = 16384;   // 512-byte clusters: the bitmap fills 4 clusters
// The MFT starts at cluster 16, which is byte 8192 of the image.
constexpr uint64_t kHandMftLcn = 16;
// This matches the boot sector's 0xF6 at byte 64, a negative value read as 2^10 bytes per record.
constexpr std::size_t kRecord = 1024;

// A 1024-byte record numbered `number`; with `runs`, it carries a
// non-resident unnamed $DATA of `dataSize` bytes.
std::vector<uint8_t> MakeRecord(uint32_t number, const std::vector<uint8_t>& runs, uint64_t dataSize) {
    std::vector<uint8_t> r(kRecord, 0);
    std::memcpy(r.data(), "FILE", 4);
    // The three entries are one sequence number plus one saved pair for each of the record's two
    // 512-byte strides.
    Put16(r, 4, 48);   // update sequence array at 48, 3 entries
    Put16(r, 6, 3);
    Put16(r, 16, static_cast<uint16_t>(number));
    // The first attribute starts at 56, the first 8-byte boundary after the array ends at 54.
    Put16(r, 20, 56);
    Put32(r, 28, kRecord);
    Put32(r, 44, number);
    std::size_t at = 56;
    if (!runs.empty()) {
        // The attribute length is the 64-byte non-resident header plus the runlist, rounded up to
        // 8, so 13 run bytes give 80.
        const uint32_t length = static_cast<uint32_t>((64 + runs.size() + 7) / 8 * 8);
        Put32(r, at, 0x80);
        Put32(r, at + 4, length);
        // This is the non-resident flag. The runlist offset at +32 is 64, and the allocated, real
        // and initialized sizes at +40, +48 and +56 all equal dataSize.
        r[at + 8] = 1;
        Put16(r, at + 32, 64);
        Put64(r, at + 40, dataSize);
        Put64(r, at + 48, dataSize);
        Put64(r, at + 56, dataSize);
        std::memcpy(&r[at + 64], runs.data(), runs.size());
        at += length;
    }
    // This is the end marker; the bytes-in-use field at 24 reaches 8 bytes past its start.
    Put32(r, at, 0xFFFFFFFF);
    Put32(r, 24, static_cast<uint32_t>(at + 8));
    // Update sequence: number 0x0101 at the end of each 512-byte stride.
    Put16(r, 48, 0x0101);
    // The two bytes at each stride's end are saved in the array before being overwritten with
    // 0x0101. A reader that checks and restores them gets back the real bytes, while a stride end
    // not reading 0x0101 marks the record torn.
    for (int k = 1; k <= 2; ++k) {
        r[48 + 2 * k] = r[k * 512 - 2];
        r[48 + 2 * k + 1] = r[k * 512 - 1];
        Put16(r, k * 512 - 2, 0x0101);
    }
    return r;
}

class HandMadeNtfs : public ::testing::Test {
protected:
    // Boot sector, twelve MFT records and the $Bitmap's clusters, with the
    // $Bitmap in four runs: at 100, back to 60, a sparse cluster, then 5000.
    fs::path Make(std::vector<uint8_t> bitmapRecord) {
        const fs::path image = root.Path() / "hand.img";
        std::vector<uint8_t> vol(kHandSectors * 512, 0);
        // Boot sector fields: the OEM name at 3, 512 bytes per sector at 11, one sector per
        // cluster at 13, and the MFT's cluster at 48.
        std::memcpy(&vol[3], "NTFS    ", 8);
        Put16(vol, 11, 512);
        vol[13] = 1;
        Put64(vol, 48, kHandMftLcn);
        vol[64] = 0xF6;   // 2^10-byte records
        for (uint32_t i = 0; i < 12; ++i) {
            // Record 6 is the $Bitmap's record; the other eleven carry no data attribute.
            const auto rec = i == 6 ? bitmapRecord : MakeRecord(i, {}, 0);
            std::memcpy(&vol[kHandMftLcn * 512 + i * kRecord], rec.data(), kRecord);
        }
        // Fills the clusters of the three non-sparse runs with different byte patterns, so each
        // quarter of the map shows which run it came from.
        for (const auto& [lcn, fill] : std::vector<std::pair<uint64_t, uint8_t>>{{100, 0x0F}, {60, 0xA5}, {5000, 0x81}})
            std::memset(&vol[lcn * 512], fill, 512);
        std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(vol.data()),
                                                     static_cast<std::streamsize>(vol.size()));
        return image;
    }
    // 0x11 01 64 is one cluster at 100. 0x11 01 D8 is one cluster at 100 - 40 = 60. 0x01 01 is one
    // sparse cluster. 0x21 01 4C 13 is one cluster at 60 + 0x134C = 5000. Then comes the end zero,
    // giving four clusters, the 2048 bytes the record's sizes state.
    static std::vector<uint8_t> Runs() { return {0x11, 0x01, 0x64, 0x11, 0x01, 0xD8, 0x01, 0x01, 0x21, 0x01, 0x4C, 0x13, 0x00}; }

    test::CareRoot root;
};

TEST_F(HandMadeNtfs, BitmapInSeveralRunsIncludingABackwardOne) {
    const fs::path image = Make(MakeRecord(6, Runs(), 2048));
    auto reader = ImageVolumeReader::Open(image, 0);
    CFreeSpaceScan scan = NtfsScan(kHandSectors);
    std::vector<uint64_t> chunks;
    auto progress = [](int event, int32_t, uint64_t total, uint64_t done, void* user) {
        // Event 1 comes before each chunk with the bytes read so far; scaling by 100000 keeps
        // quarters as whole numbers.
        if (event == 1) static_cast<std::vector<uint64_t>*>(user)->push_back(done * 100000 / total);
        return 0;
    };
    ASSERT_EQ(scan.Run(*reader, progress, &chunks), result::kServiceOk);
    EXPECT_EQ(scan.clusterCount, kHandSectors);
    EXPECT_EQ(scan.mftStart, kHandMftLcn);
    // These are 0, 512 and 1536 of 2048 bytes; the sparse cluster is skipped, so 1024 never
    // appears.
    EXPECT_EQ(chunks, (std::vector<uint64_t>{0, 25000, 75000}));   // the sparse run reads nothing
    // The sparse run reads back as zero, meaning all its clusters are free.
    const uint8_t expected[4] = {0x0F, 0xA5, 0x00, 0x81};
    for (int part = 0; part < 4; ++part)
        for (int i = 0; i < 512; ++i) ASSERT_EQ(scan.bitmap[part * 512 + i], expected[part]) << part << " " << i;
    // Each 512-byte quarter repeats one byte, so the used clusters are 512 times its set bits (4,
    // 4, 0 and 2); with one-sector clusters that is also the sector count.
    EXPECT_EQ(scan.usedSectors, 512u * (4 + 4 + 2));
    EXPECT_EQ(IsSectorAllocated(scan, 0), 1);   // 0x0F: clusters 0-3 in use
    EXPECT_EQ(IsSectorAllocated(scan, 4), 0);
    // Sector 4096 is cluster 4096, which is bit 0 of map byte 512, the first byte of the quarter
    // read from cluster 60.
    EXPECT_EQ(IsSectorAllocated(scan, 4096), 1);   // 0xA5 starts with a set bit
    EXPECT_EQ(IsSectorAllocated(scan, 4097), 0);
    EXPECT_EQ(IsSectorAllocated(scan, 8192), 0);   // sparse
}

TEST_F(HandMadeNtfs, RecordFaults) {
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
        int expected;
    };
    // Byte 1022 lies in the second stride's sequence number slot, so that stride's check fails.
    auto torn = MakeRecord(6, Runs(), 2048);
    torn[1022] ^= 0xFF;   // the sector's end lost its update sequence number
    auto noData = MakeRecord(6, {}, 0);
    // 100 + (-128) falls below cluster 0.
    auto badRuns = MakeRecord(6, {0x11, 0x01, 0x64, 0x11, 0x01, 0x80 /* below 0 */, 0x00}, 2048);
    const Case cases[] = {
        {"torn record is not used", torn, result::kBitmapUnreadable},
        {"no $DATA attribute", noData, result::kRefused},
        {"runlist below cluster 0", badRuns, result::kRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path image = Make(c.record);
        auto reader = ImageVolumeReader::Open(image, 0);
        CFreeSpaceScan scan = NtfsScan(kHandSectors);
        EXPECT_EQ(scan.Run(*reader, nullptr, nullptr), c.expected);
    }
}

// One scan object runs three times, and each run must build its map afresh.
TEST_F(HandMadeNtfs, ARecordScannedAgainKeepsNothingOfTheLastScan) {
    CFreeSpaceScan scan = NtfsScan(kHandSectors);
    {
        auto reader = ImageVolumeReader::Open(Make(MakeRecord(6, Runs(), 2048)), 0);
        ASSERT_EQ(scan.Run(*reader, nullptr, nullptr), result::kServiceOk);
    }
    // The same volume, its $Bitmap now one run shorter and then unreadable.
    const std::vector<uint8_t> shorter = {0x11, 0x01, 0x64, 0x11, 0x01, 0xD8, 0x00};
    // With runs at 100 and 60 only, map bytes from 1024 on lie past the $Bitmap's data and read
    // free, so only 4 + 4 clusters count.
    auto reader = ImageVolumeReader::Open(Make(MakeRecord(6, shorter, 2048)), 0);
    ASSERT_EQ(scan.Run(*reader, nullptr, nullptr), result::kServiceOk);
    EXPECT_EQ(scan.bitmap[1024], 0) << "past the runs: free";
    EXPECT_EQ(scan.bitmap[1536], 0);
    EXPECT_EQ(scan.usedSectors, 512u * (4 + 4));

    auto torn = MakeRecord(6, Runs(), 2048);
    // Byte 510 is the first stride's sequence number.
    torn[510] ^= 0xFF;
    auto tornReader = ImageVolumeReader::Open(Make(torn), 0);
    EXPECT_EQ(scan.Run(*tornReader, nullptr, nullptr), result::kBitmapUnreadable);
    EXPECT_EQ(IsSectorAllocated(scan, 0), 0) << "the failed scan's map is empty, not the last one's";
}

TEST_F(HandMadeNtfs, BatteryAndStopEndTheScan) {
    const fs::path image = Make(MakeRecord(6, Runs(), 2048));
    auto reader = ImageVolumeReader::Open(image, 0);
    CFreeSpaceScan battery = NtfsScan(kHandSectors);
    int awake = 0;
    battery.keepAwake = [&] { ++awake; };
    battery.onBattery = [] { return true; };
    // On battery the scan ends with 1010, and keepAwake is called exactly once.
    EXPECT_EQ(battery.Run(*reader, nullptr, nullptr), 1010);
    EXPECT_EQ(awake, 1);

    CFreeSpaceScan stopped = NtfsScan(kHandSectors);
    auto stop = [](int event, int32_t, uint64_t, uint64_t, void*) { return event == 1 ? 1 : 0; };
    // The same reader is reused; answering 1 to the first chunk's event cancels the scan.
    EXPECT_EQ(stopped.Run(*reader, stop, nullptr), result::kJobCancelled);

    // A volume shorter than its MFT claims cannot be read.
    std::error_code ec;
    // 4096 bytes keep the boot sector but not the MFT at byte 8192, so reading the records fails.
    fs::resize_file(image, 4096, ec);
    auto cut = ImageVolumeReader::Open(image, 0);
    CFreeSpaceScan unreadable = NtfsScan(kHandSectors);
    EXPECT_EQ(unreadable.Run(*cut, nullptr, nullptr), result::kDriveError);
}

// ---- real volumes ----

struct RealNtfs {
    const char* name;
    uint64_t bytes;
    // Extra mkntfs arguments, such as cluster or sector size.
    std::vector<std::string> options;
    bool fill;   // write fragmented files through ntfs-3g (root)
};

std::vector<uint8_t> ToolBitmap(const fs::path& image) {
    // ntfscat writes the $Bitmap's raw bytes to its output, which serve as the reference map.
    const auto out = test::RunTool({"ntfscat", image.string(), "$Bitmap"});
    return {out.out.begin(), out.out.end()};
}

uint64_t ToolClusterSize(const fs::path& image) {
    const auto out = test::RunTool({"ntfsinfo", "-m", image.string()});
    std::smatch m;
    // Returns 0 when ntfsinfo prints no cluster size, which the test then rejects.
    return std::regex_search(out.out, m, std::regex(R"(Cluster Size: (\d+))")) ? std::stoull(m[1]) : 0;
}

class RealNtfsVolumes : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"mkntfs", "ntfscat", "ntfsinfo"})
            if (!test::HaveTool(tool)) GTEST_SKIP() << "tool missing: " << tool;
    }

    // Files of 96 KiB, the rest of the volume filled, every other small
    // file deleted, then a file that only fits in the holes: its clusters
    // come in many fragments.
    void Fill(const fs::path& image, uint64_t bytes) {
        // The mount lives only in the inner block, so it ends before the loop device does.
        test::LoopDevice loop(image, 0, bytes);
        ASSERT_TRUE(loop.ok());
        const fs::path mnt = root.Path() / "mnt";
        {
            test::TestMount mount(loop.path(), mnt, test::TestMount::Kind::Ntfs);
            ASSERT_TRUE(mount.ok());
            const std::string small(96 * 1024, 's'), mib(1 << 20, 'f');
            for (int i = 0; i < 100; ++i) std::ofstream(mnt / ("s" + std::to_string(i)), std::ios::binary) << small;
            {
                std::ofstream fill(mnt / "fill", std::ios::binary);
                // Writes 1 MiB at a time until a write or flush fails, leaving the volume full.
                while (fill.write(mib.data(), static_cast<std::streamsize>(mib.size())) && fill.flush()) {
                }
            }
            // Deleting every even-numbered file leaves fifty 96 KiB holes, which the 2 MiB file
            // written next must spread over.
            for (int i = 0; i < 100; i += 2) fs::remove(mnt / ("s" + std::to_string(i)));
            std::ofstream(mnt / "big", std::ios::binary) << std::string(2 << 20, 'x');
        }
    }

    // Clusters of a file as ntfscluster dumps its runs (VCN, LCN, length).
    static std::vector<std::pair<uint64_t, uint64_t>> FileRuns(const fs::path& image, const std::string& file) {
        const auto dump = test::RunTool({"ntfscluster", "-F", file, image.string()});
        std::vector<std::pair<uint64_t, uint64_t>> runs;
        // Each row's last two numbers are the run's LCN and length; the first number, the VCN, is
        // skipped.
        const std::regex row(R"(\n\s+\d+\s+(\d+)\s+(\d+))");
        for (auto it = std::sregex_iterator(dump.out.begin(), dump.out.end(), row); it != std::sregex_iterator(); ++it)
            runs.push_back({std::stoull((*it)[1]), std::stoull((*it)[2])});
        return runs;
    }

    test::CareRoot root;
};

TEST_F(RealNtfsVolumes, MapMatchesTheBitmapNtfscatReads) {
    // Only the case that mounts needs this; the others run without mounting.
    const auto mountSkip = test::MountSkipReason();
    // The odd size is 200 MiB plus three sectors, which is not a whole number of 64 KiB clusters,
    // so the last cluster runs past the volume's end.
    const RealNtfs cases[] = {
        {"4 KiB clusters", 256 << 20, {}, false},
        {"1 KiB clusters", 96 << 20, {"-c", "1024"}, false},
        {"4 KiB sectors and records", 128 << 20, {"-s", "4096"}, false},
        {"odd size, 64 KiB clusters", (200 << 20) + 3 * 512, {"-c", "65536"}, false},
        {"fragmented files", 64 << 20, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fill && mountSkip) {
            // A skipped case prints a line instead of failing, so the rest of the table still
            // runs.
            std::printf("  [ skipped ] %s: %s\n", c.name, mountSkip->c_str());
            continue;
        }
        const fs::path image = root.Path() / "ntfs.img";
        std::ofstream(image, std::ios::binary | std::ios::trunc).close();
        fs::resize_file(image, c.bytes);
        std::vector<std::string> mkntfs{"mkntfs", "-F", "-f", "-Q", "-q"};
        mkntfs.insert(mkntfs.end(), c.options.begin(), c.options.end());
        mkntfs.push_back(image.string());
        ASSERT_EQ(test::RunTool(mkntfs).status, 0);
        if (c.fill) Fill(image, c.bytes);

        const auto tool = ToolBitmap(image);
        const uint64_t clusterBytes = ToolClusterSize(image);
        ASSERT_FALSE(tool.empty());
        ASSERT_GT(clusterBytes, 0u);

        auto reader = ImageVolumeReader::Open(image, 0);
        // The scan's sector count comes from the image size, not from the boot sector.
        CFreeSpaceScan scan = NtfsScan(c.bytes / 512);
        ASSERT_EQ(scan.Run(*reader, nullptr, nullptr), result::kServiceOk);
        EXPECT_EQ(scan.sectorsPerCluster, clusterBytes / 512);
        // The volume's clusters, as the boot sector counts them, all agree.
        const uint64_t clusters = std::min<uint64_t>(scan.clusterCount, tool.size() * 8);
        uint64_t set = 0, mismatches = 0;
        for (uint64_t n = 0; n < clusters; ++n) {
            const uint64_t want = Bit(tool, n), got = Bit(scan.bitmap, n);
            set += got;
            if (want != got && mismatches++ < 5) ADD_FAILURE() << "cluster " << n << " tool " << want;
        }
        EXPECT_EQ(mismatches, 0u);
        if (c.fill) {
            // More than 60 MiB of the 64 MiB volume is in use.
            EXPECT_GT(set * clusterBytes, uint64_t{60} << 20);   // nearly full
            const auto runs = FileRuns(image, "/big");
            EXPECT_GT(runs.size(), 5u) << "the file should lie in many fragments";
            uint64_t clustersOfBig = 0;
            for (const auto& [lcn, length] : runs)
                for (uint64_t n = lcn; n < lcn + length; ++n, ++clustersOfBig) ASSERT_EQ(Bit(scan.bitmap, n), 1u) << n;
            // The total is exactly the file's 2 MiB, with no cluster missed or counted twice.
            EXPECT_EQ(clustersOfBig * clusterBytes, uint64_t{2} << 20);
        }
        // The last cluster is cut at the volume's end.
        EXPECT_LE(scan.usedSectors, c.bytes / 512);
        // The used count is a whole number of clusters unless the volume's size is not, as in the
        // odd-size case.
        EXPECT_EQ(scan.usedSectors % scan.sectorsPerCluster == 0 || c.bytes % clusterBytes != 0, true);
    }
}

}  // namespace
}  // namespace care::host
