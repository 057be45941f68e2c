// File-system kind and cluster geometry from boot sectors written by the
// real formatters at partition offsets of one image, checked against blkid,
// minfo and ntfsinfo; then damaged sectors that must not be trusted.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <regex>

#include "platform/volumes/volume_boot_sector.h"
#include "support/care_root.h"
#include "support/volume_images.h"

namespace care::platform {
namespace {

namespace fs = std::filesystem;
using test::RunTool;

constexpr uint64_t kSector = 512;

// The value of "Key=value" in blkid's export output.
std::string ExportValue(const std::string& out, const std::string& key) {
    std::smatch m;
    return std::regex_search(out, m, std::regex("(^|\n)" + key + "=([^\n]*)")) ? m[2].str() : std::string{};
}

uint64_t Number(const std::string& text, const std::string& pattern, int base = 10) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return UINT64_MAX;
    uint64_t v = 0;
    std::string digits = m[1].str();
    std::erase(digits, '-');
    std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    return v;
}

void CopyInto(const fs::path& from, const fs::path& image, uint64_t offset) {
    std::ifstream in(from, std::ios::binary);
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out << in.rdbuf();
}

struct Formatted {
    const char* name;
    uint64_t start, sectors;
    const char* mbrType;
    FileSystemKind kind;
    std::vector<std::string> format;   // formatter arguments before the target
    bool ntfs;
};

class VolumesBootSector : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"sfdisk", "mkfs.fat", "mkntfs", "blkid", "minfo", "ntfsinfo"})
            if (!test::HaveTool(tool)) GTEST_SKIP() << "tool missing: " << tool;
    }
    test::CareRoot root;
};

TEST_F(VolumesBootSector, KindAndClustersAgreeWithTheTools) {
    const Formatted volumes[] = {
        {"FAT12", 2048, 8192, "1", FileSystemKind::Fat12, {"mkfs.fat", "-F", "12"}, false},
        {"FAT16", 10240, 40960, "6", FileSystemKind::Fat16, {"mkfs.fat", "-F", "16"}, false},
        {"FAT32", 51200, 81920, "c", FileSystemKind::Fat32, {"mkfs.fat", "-F", "32"}, false},
        {"NTFS 4K clusters", 133120, 40960, "7", FileSystemKind::Ntfs, {"mkntfs", "-c", "4096"}, true},
        // 256 sectors per cluster is stored as F8h: 2^(256 - F8h)
        {"NTFS 128K clusters", 174080, 40960, "7", FileSystemKind::Ntfs, {"mkntfs", "-c", "131072"}, true},
    };
    const fs::path image = root.Path() / "formats.img";
    std::vector<test::PartitionSpec> parts;
    for (const auto& v : volumes) parts.push_back({v.start, v.sectors, v.mbrType, false});
    ASSERT_TRUE(test::MakePartitionedImage(image, 128ull << 20, {parts.begin(), parts.begin() + 4}));

    for (const auto& v : volumes) {
        SCOPED_TRACE(v.name);
        const std::string hidden = std::to_string(v.start);
        std::string expectedClusterBytes;
        if (v.ntfs) {
            // mkntfs formats whole files only: format a file, copy it in.
            const fs::path part = root.Path() / "ntfs.part";
            std::ofstream(part).close();
            fs::resize_file(part, v.sectors * kSector);
            auto args = v.format;
            args.insert(args.end(), {"-F", "-f", "-Q", "-q", "-p", hidden, "-H", "255", "-S", "63", part.string()});
            ASSERT_EQ(RunTool(args).status, 0);
            const auto info = RunTool({"ntfsinfo", "-m", part.string()});
            expectedClusterBytes = std::to_string(Number(info.out, R"(Cluster Size:\s*(\d+))"));
            CopyInto(part, image, v.start * kSector);
        } else {
            auto args = v.format;
            args.insert(args.end(), {"--offset", hidden, "-h", hidden, image.string(), std::to_string(v.sectors / 2)});
            ASSERT_EQ(RunTool(args).status, 0);
            const auto info = RunTool({"minfo", "-i", image.string() + "@@" + std::to_string(v.start * kSector), "::"});
            ASSERT_EQ(Number(info.out, R"(hidden sectors:\s*(\d+))"), v.start);
            expectedClusterBytes = std::to_string(Number(info.out, R"(cluster size:\s*(\d+) sectors)") * kSector);
        }

        const auto sector = test::ReadFileBytes(image, v.start * kSector, 512);
        const BootSectorInfo info = ParseBootSector(sector);
        EXPECT_EQ(info.kind, v.kind);
        EXPECT_EQ(info.bytesPerSector, kSector);
        EXPECT_EQ(std::to_string(info.bytesPerSector * info.sectorsPerCluster), expectedClusterBytes);
        EXPECT_EQ(info.hiddenSectors, v.start);

        const auto blkid = RunTool({"blkid", "-p", "-O", std::to_string(v.start * kSector), "-o", "export", image.string()});
        if (v.ntfs) {
            EXPECT_EQ(ExportValue(blkid.out, "TYPE"), "ntfs");
        } else {
            EXPECT_EQ(ExportValue(blkid.out, "VERSION"), FileSystemName(v.kind));
        }
        EXPECT_EQ(info.serialNumber, Number(ExportValue(blkid.out, "UUID"), "^([0-9A-Fa-f-]+)$", 16));
    }
}

// Damaged or foreign sectors come out as "other", never as a file system
// with a geometry that would divide by zero or overflow.
TEST_F(VolumesBootSector, DamagedSectorsAreNotTrusted) {
    const fs::path fat = root.Path() / "fat16.img";
    const fs::path ntfs = root.Path() / "ntfs.img";
    for (const auto& f : {fat, ntfs}) {
        std::ofstream(f).close();
        fs::resize_file(f, 20 << 20);
    }
    ASSERT_EQ(RunTool({"mkfs.fat", "-F", "16", fat.string()}).status, 0);
    ASSERT_EQ(RunTool({"mkntfs", "-F", "-f", "-Q", "-q", ntfs.string()}).status, 0);
    const auto fatSector = test::ReadFileBytes(fat, 0, 512);
    const auto ntfsSector = test::ReadFileBytes(ntfs, 0, 512);
    ASSERT_EQ(ParseBootSector(fatSector).kind, FileSystemKind::Fat16);
    ASSERT_EQ(ParseBootSector(ntfsSector).kind, FileSystemKind::Ntfs);

    struct Damage {
        const char* name;
        bool onNtfs;
        std::size_t offset;
        std::vector<uint8_t> bytes;
    };
    const Damage damages[] = {
        {"FAT: no jump instruction", false, 0, {0x00}},
        {"FAT: zero sectors per cluster", false, 13, {0}},
        {"FAT: sectors per cluster not a power of two", false, 13, {3}},
        {"FAT: zero bytes per sector", false, 11, {0, 0}},
        {"FAT: 8192 bytes per sector", false, 11, {0x00, 0x20}},
        {"FAT: no FAT copies", false, 16, {0}},
        {"FAT: no FAT sectors", false, 22, {0, 0}},
        {"FAT: fewer sectors than its own metadata", false, 19, {8, 0}},
        {"FAT: no boot signature", false, 510, {0, 0}},
        {"NTFS: zero sectors per cluster", true, 13, {0}},
        {"NTFS: 256 bytes per sector", true, 11, {0x00, 0x01}},
        {"NTFS: cluster exponent past 32 bits", true, 13, {0xE0}},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.name);
        auto sector = d.onNtfs ? ntfsSector : fatSector;
        std::copy(d.bytes.begin(), d.bytes.end(), sector.begin() + static_cast<std::ptrdiff_t>(d.offset));
        const BootSectorInfo info = ParseBootSector(sector);
        EXPECT_EQ(info.kind, FileSystemKind::Other);
        EXPECT_EQ(info.sectorsPerCluster, 0u);
    }
    EXPECT_EQ(ParseBootSector(std::span(fatSector).first(511)).kind, FileSystemKind::Other);
}

}  // namespace
}  // namespace care::platform
