// The free-space map of FAT12/16/32 volumes made by mkfs.fat, filled by
// mtools, with bad clusters from a block list, checked cluster by cluster
// against what mshowfat and fsck.fat report.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "agent/volume/free_space_scan.h"
#include "agent/volume/volume_reader.h"
#include "common/result_codes.h"
#include "support/care_root.h"
#include "support/volume_images.h"

namespace care::host {
namespace {

namespace fs = std::filesystem;

struct FatImage {
    int bits = 12;
    uint64_t bytes = 0;
    int sectorsPerCluster = 1;
    std::vector<uint64_t> badBlocks;   // 1 KiB blocks, as mkfs.fat -l takes them
    uint64_t diskOffsetSectors = 0;    // volume placed this far into a disk image
};

// What the real tools say about a FAT image.
struct FatOracle {
    uint64_t dataStartSector = 0;
    uint64_t dataClusters = 0;
    uint64_t usedClusters = 0;         // fsck.fat's count, bad clusters included
    std::set<uint64_t> fileClusters;   // FAT entry numbers of files and folders
};

void WriteBytes(const fs::path& file, std::size_t size, char fill) {
    std::ofstream(file, std::ios::binary) << std::string(size, fill);
}

std::optional<FatOracle> AskTools(const fs::path& image) {
    FatOracle o;
    const auto fsck = test::RunTool({"fsck.fat", "-n", "-v", image.string()});
    std::smatch m;
    if (!std::regex_search(fsck.out, m, std::regex(R"(Data area starts at byte \d+ \(sector (\d+)\))"))) return {};
    o.dataStartSector = std::stoull(m[1]);
    if (!std::regex_search(fsck.out, m, std::regex(R"((\d+) data clusters)"))) return {};
    o.dataClusters = std::stoull(m[1]);
    if (!std::regex_search(fsck.out, m, std::regex(R"((\d+)/\d+ clusters)"))) return {};
    o.usedClusters = std::stoull(m[1]);

    const auto listing = test::RunTool({"mdir", "-/", "-b", "-i", image.string(), "::"});
    std::istringstream paths(listing.out);
    std::vector<std::string> names{"::/"};
    for (std::string line; std::getline(paths, line);)
        if (!line.empty()) names.push_back(line.back() == '/' ? line.substr(0, line.size() - 1) : line);
    for (const auto& name : names) {
        const auto chains = test::RunTool({"mshowfat", "-i", image.string(), name});
        const std::regex range(R"(<(\d+)(?:-(\d+))?>)");
        for (auto it = std::sregex_iterator(chains.out.begin(), chains.out.end(), range); it != std::sregex_iterator();
             ++it) {
            const uint64_t a = std::stoull((*it)[1]);
            const uint64_t b = (*it)[2].matched ? std::stoull((*it)[2]) : a;
            for (uint64_t c = a; c <= b; ++c) o.fileClusters.insert(c);
        }
    }
    return o;
}

class FatFreeSpace : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"mkfs.fat", "fsck.fat", "mcopy", "mdel", "mmd", "mdir", "mshowfat"})
            if (!test::HaveTool(tool)) GTEST_SKIP() << "tool missing: " << tool;
    }

    // Formats, fills (a hole left by a deleted file, so the big file is
    // fragmented) and returns the volume image.
    fs::path Make(const FatImage& shape) {
        const fs::path image = root.Path() / ("fat" + std::to_string(shape.bits) + ".img");
        std::ofstream(image, std::ios::binary | std::ios::trunc).close();
        fs::resize_file(image, shape.bytes);
        std::vector<std::string> mkfs{"mkfs.fat", "-F", std::to_string(shape.bits), "-s",
                                      std::to_string(shape.sectorsPerCluster)};
        if (!shape.badBlocks.empty()) {
            const fs::path list = root.Path() / "bad.txt";
            std::ofstream out(list);
            for (uint64_t b : shape.badBlocks) out << b << "\n";
            mkfs.insert(mkfs.end(), {"-l", list.string()});
        }
        mkfs.push_back(image.string());
        EXPECT_EQ(test::RunTool(mkfs).status, 0);
        const std::string img = image.string();
        for (int i = 0; i < 6; ++i) {
            const fs::path f = root.Path() / ("f" + std::to_string(i));
            WriteBytes(f, 3000 + 1500 * i, static_cast<char>('a' + i));
            EXPECT_EQ(test::RunTool({"mcopy", "-i", img, f.string(), "::"}).status, 0);
        }
        EXPECT_EQ(test::RunTool({"mmd", "-i", img, "::dir"}).status, 0);
        EXPECT_EQ(test::RunTool({"mdel", "-i", img, "::f1"}).status, 0);
        EXPECT_EQ(test::RunTool({"mdel", "-i", img, "::f3"}).status, 0);
        const fs::path big = root.Path() / "big";
        WriteBytes(big, 40000, 'z');
        EXPECT_EQ(test::RunTool({"mcopy", "-i", img, big.string(), "::dir/big"}).status, 0);
        return image;
    }

    // The volume image placed `sectors` into a larger disk image.
    fs::path PlaceInDisk(const fs::path& volume, uint64_t sectors) {
        const fs::path disk = root.Path() / "disk.img";
        std::ifstream in(volume, std::ios::binary);
        std::ofstream out(disk, std::ios::binary | std::ios::trunc);
        out << std::string(sectors * 512, '\xAA') << in.rdbuf();
        return disk;
    }

    test::CareRoot root;
};

int32_t FsOf(int bits) { return bits == 12 ? kFsFat12 : bits == 16 ? kFsFat16 : kFsFat32; }

CFreeSpaceScan ScanOf(int32_t fsType, uint64_t firstSector, uint64_t sectors) {
    CFreeSpaceScan scan;
    scan.partition.volume.fileSystem = fsType;
    scan.partition.volume.firstSector = firstSector;
    scan.partition.volume.sectorCount = sectors;
    scan.partition.volume.bytesPerSector = 512;
    scan.partition.volume.letterIndex = 5;
    return scan;
}

TEST_F(FatFreeSpace, MapMatchesTheToolsClusterByCluster) {
    const FatImage cases[] = {
        {12, 2 << 20, 4, {}, 0},
        {12, 3 << 20, 2, {300, 301, 1200}, 0},
        {16, 20 << 20, 2, {100, 101, 500}, 2048},
        {32, 40 << 20, 1, {3000, 3001, 9000}, 0},
        {32, 96 << 20, 2, {}, 63},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("FAT" + std::to_string(c.bits) + " " + std::to_string(c.bytes >> 20) + " MiB, offset " +
                     std::to_string(c.diskOffsetSectors));
        const fs::path volume = Make(c);
        const auto oracle = AskTools(volume);
        ASSERT_TRUE(oracle);
        const fs::path image = c.diskOffsetSectors ? PlaceInDisk(volume, c.diskOffsetSectors) : volume;
        auto reader = ImageVolumeReader::Open(image, c.diskOffsetSectors * 512);
        ASSERT_TRUE(reader);

        CFreeSpaceScan scan = ScanOf(FsOf(c.bits), c.diskOffsetSectors, c.bytes / 512);
        const int rc = scan.Run(*reader, nullptr, nullptr);
        ASSERT_TRUE(Succeeded(rc)) << rc;
        EXPECT_EQ(scan.dataStart, c.diskOffsetSectors + oracle->dataStartSector);
        EXPECT_EQ(scan.sectorsPerCluster, static_cast<uint32_t>(c.sectorsPerCluster));
        ASSERT_GE(scan.clusterCount, oracle->dataClusters);

        // Entry k of the FAT is cluster k - 2 of the map. Bad clusters count
        // as in use on FAT32 only.
        std::set<uint64_t> bad;
        for (uint64_t b : c.badBlocks)
            for (uint64_t s : {b * 2, b * 2 + 1})   // a 1 KiB block marks the cluster of each of its sectors
                bad.insert((s - oracle->dataStartSector) / c.sectorsPerCluster + 2);
        uint64_t set = 0, mismatches = 0;
        for (uint64_t n = 0; n < oracle->dataClusters; ++n) {
            const uint64_t entry = n + 2;
            const bool expected = oracle->fileClusters.count(entry) || (c.bits == 32 && bad.count(entry));
            const bool got = (scan.bitmap[n / 8] >> (n % 8)) & 1;
            set += got;
            if (got != expected && mismatches++ < 5) ADD_FAILURE() << "cluster entry " << entry << " map " << got;
        }
        EXPECT_EQ(set, c.bits == 32 ? oracle->usedClusters : oracle->usedClusters - bad.size());
        EXPECT_EQ(scan.usedSectors, oracle->dataStartSector + set * c.sectorsPerCluster);

        // The system area counts as in use; a free cluster does not.
        EXPECT_EQ(IsSectorAllocated(scan, c.diskOffsetSectors), 1);
        EXPECT_EQ(IsSectorAllocated(scan, scan.fatStart), 1);
        EXPECT_EQ(IsSectorAllocated(scan, scan.dataStart - 1), 1);
        const uint64_t lastFree = oracle->dataClusters - 1;
        ASSERT_FALSE(oracle->fileClusters.count(lastFree + 2));
        EXPECT_EQ(IsSectorAllocated(scan, scan.dataStart + lastFree * c.sectorsPerCluster), 0);
        const uint64_t firstUsed = *oracle->fileClusters.begin() - 2;
        EXPECT_EQ(IsSectorAllocated(scan, scan.dataStart + firstUsed * c.sectorsPerCluster + 1), 1);
        std::error_code ec;
        fs::remove(image, ec);
        fs::remove(volume, ec);
    }
}

// Writes one FAT32 entry (both copies need not agree: the map reads the first).
void PatchFat32Entry(const fs::path& image, uint64_t entry, uint32_t value) {
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    uint8_t boot[512];
    f.read(reinterpret_cast<char*>(boot), sizeof boot);
    const uint32_t reserved = boot[14] | boot[15] << 8;
    f.seekp(static_cast<std::streamoff>(reserved * 512 + entry * 4));
    f.write(reinterpret_cast<const char*>(&value), 4);
}

TEST_F(FatFreeSpace, Fat32ReservedTopBitsSayNothing) {
    const fs::path image = Make({32, 40 << 20, 1, {}, 0});
    const uint64_t high = 70000, low = 70001;
    PatchFat32Entry(image, high, 0xF0000000);   // free, reserved bits set
    PatchFat32Entry(image, low, 0x0FFFFFF7);    // bad cluster
    auto reader = ImageVolumeReader::Open(image, 0);
    CFreeSpaceScan scan = ScanOf(kFsFat32, 0, (40 << 20) / 512);
    ASSERT_TRUE(Succeeded(scan.Run(*reader, nullptr, nullptr)));
    auto bit = [&](uint64_t entry) { return (scan.bitmap[(entry - 2) / 8] >> ((entry - 2) % 8)) & 1; };
    EXPECT_EQ(bit(high), 0);
    EXPECT_EQ(bit(low), 1);
}

TEST_F(FatFreeSpace, FailuresAndStops) {
    const fs::path image = Make({16, 20 << 20, 2, {}, 0});
    auto reader = ImageVolumeReader::Open(image, 0);

    // exFAT and other kinds are not read.
    CFreeSpaceScan other = ScanOf(kFsExFat, 0, (20 << 20) / 512);
    EXPECT_EQ(other.Run(*reader, nullptr, nullptr), result::kRefused);
    EXPECT_EQ(IsSectorAllocated(other, 5000), 1);   // never scanned: in use

    // The callback stops the scan after the first chunk.
    std::vector<int> events;
    auto stopAtChunk = [](int event, int32_t letter, uint64_t, uint64_t, void* user) {
        static_cast<std::vector<int>*>(user)->push_back(event * 100 + letter);
        return event == 1 ? 1 : 0;
    };
    CFreeSpaceScan stopped = ScanOf(kFsFat16, 0, (20 << 20) / 512);
    EXPECT_EQ(stopped.Run(*reader, stopAtChunk, &events), result::kJobCancelled);
    EXPECT_EQ(events, (std::vector<int>{5, 105}));

    // A volume longer than its image fails on the first read past the end.
    std::error_code ec;
    fs::resize_file(image, 4096, ec);
    auto shortReader = ImageVolumeReader::Open(image, 0);
    CFreeSpaceScan cut = ScanOf(kFsFat16, 0, (20 << 20) / 512);
    EXPECT_EQ(cut.Run(*shortReader, nullptr, nullptr), result::kDriveError);

    // A boot sector with no cluster size is refused instead of dividing by it.
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(13);
    f.put('\0');
    f.close();
    auto zeroReader = ImageVolumeReader::Open(image, 0);
    CFreeSpaceScan zero = ScanOf(kFsFat16, 0, 8);
    EXPECT_EQ(zero.Run(*zeroReader, nullptr, nullptr), result::kRefused);
}

}  // namespace
}  // namespace care::host
