// The FAT32 volume of the USB restore, written into image files through a
// sector sink and read back by the real FAT tools (fsck.fat, minfo, blkid,
// mtools) over a table of stick sizes around every cluster-size bound.
#include "desk/pages/fat32_layout.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/volume_images.h"

namespace care::desk {
namespace {

namespace fs = std::filesystem;
using test::RunTool;
using test::ToolRun;

// An image of S + 1 sectors (the volume leaves the disk's last sector out),
// its first sectors filled with 0xFF as a used stick would have them.
class Image {
public:
    Image(const fs::path& file, uint64_t sectors, uint64_t ffSectors) : file_(file) {
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::ftruncate(fd_, static_cast<off_t>((sectors + 1) * 512)), 0);
        const std::vector<uint8_t> ff(ffSectors * 512, 0xFF);
        EXPECT_EQ(::pwrite(fd_, ff.data(), ff.size(), 0), static_cast<ssize_t>(ff.size()));
    }
    ~Image() {
        ::close(fd_);
        fs::remove(file_);
    }
    SectorSink Sink() {
        return [this](uint32_t lba, uint16_t count, const uint8_t* data) {
            maxCount = std::max<uint16_t>(maxCount, count);
            const ssize_t n = ::pwrite(fd_, data, std::size_t{count} * 512, static_cast<off_t>(uint64_t{lba} * 512));
            return n == static_cast<ssize_t>(count) * 512 ? 6000 : 6002;
        };
    }
    Sector Read(uint64_t lba) const {
        Sector s{};
        EXPECT_EQ(::pread(fd_, s.data(), s.size(), static_cast<off_t>(lba * 512)), 512);
        return s;
    }
    uint16_t maxCount = 0;

private:
    fs::path file_;
    int fd_ = -1;
};

std::string Field(const std::string& text, const std::string& name) {
    std::smatch m;
    const std::regex re(name + "[:=] *\"?([^\"\\n]*)");
    return std::regex_search(text, m, re) ? m[1].str() : std::string();
}

TEST(Fat32Layout, SizesAroundEveryBoundPassTheFatTools) {
    for (const char* tool : {"fsck.fat", "minfo", "blkid", "mcopy"})
        if (!test::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
    const struct {
        uint64_t sectors;
        uint32_t cluster;   // 0: refused
    } cases[] = {
        {65536, 0},       // 32 MiB: too few clusters even of one sector
        {131072, 1},      // 64 MiB
        {131073, 1},      // just above 64 MiB: two-sector clusters would leave too few
        {262144, 2},      // 128 MiB
        {262145, 2},      // just above 128 MiB
        {524289, 4},      // just above 256 MiB
        {1027052, 8},     // the formula's FAT is one entry short here
        {2097152, 8},     // 1 GiB
        {7864319, 8},     // a common 4 GB stick, FAT one entry short by the formula
        {16777217, 16},   // just above 8 GiB
        {33554433, 32},   // just above 16 GiB
    };
    const fs::path dir = fs::temp_directory_path() / ("fat32_layout." + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE("S = " + std::to_string(c.sectors));
        const auto plan = PlanFat32(c.sectors);
        if (c.cluster == 0) {
            EXPECT_FALSE(plan);
            continue;
        }
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->sectorsPerCluster, c.cluster);
        EXPECT_GE(uint64_t{plan->fatSectors} * 128, uint64_t{plan->clusters} + 2);
        const fs::path file = dir / "stick.img";
        Image image(file, c.sectors, c.sectors <= 262145 ? c.sectors : 4096);
        const FatStamp when{2026, 12, 13, 14, 35, 58};
        uint32_t lastDone = 0, lastTotal = 0;
        ASSERT_EQ(WriteFat32Layout(image.Sink(), *plan, 0x1234, when,
                                   [&](uint32_t total, uint32_t done) { lastTotal = total, lastDone = done; }),
                  6000);
        EXPECT_EQ(lastTotal, 2 * plan->fatSectors + 256);
        EXPECT_EQ(lastDone, lastTotal);
        EXPECT_LE(image.maxCount, 64);

        // Boot sector and FSInfo with their backups; the rest of the
        // reserved area zero whatever the stick held.
        EXPECT_EQ(image.Read(0), image.Read(6));
        EXPECT_EQ(image.Read(1), image.Read(7));
        for (uint64_t s : {2, 3, 4, 5, 8, 20, 31}) EXPECT_EQ(image.Read(s), Sector{}) << "sector " << s;
        const Sector label = image.Read(32 + 2 * uint64_t{plan->fatSectors});
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(label.data()), 11), "FAT32      ");
        EXPECT_EQ(label[11], 0x08);
        uint16_t time = 0, date = 0;
        std::memcpy(&time, &label[22], 2);
        std::memcpy(&date, &label[24], 2);
        EXPECT_EQ(time, 14 << 11 | 35 << 5 | 29);
        EXPECT_EQ(date, (2026 - 1980) << 9 | 12 << 5 | 13);

        const ToolRun fsck = RunTool({"fsck.fat", "-n", file.string()});
        EXPECT_EQ(fsck.status, 0) << fsck.out;
        const ToolRun info = RunTool({"minfo", "-i", file.string(), "::"});
        EXPECT_EQ(Field(info.out, "cluster size"), std::to_string(c.cluster) + " sectors");
        EXPECT_EQ(Field(info.out, "Big fatlen"), std::to_string(plan->fatSectors));
        EXPECT_EQ(Field(info.out, "big size"), std::to_string(c.sectors) + " sectors");
        const ToolRun blkid = RunTool({"blkid", "-p", file.string()});
        EXPECT_NE(blkid.out.find("TYPE=\"vfat\""), std::string::npos) << blkid.out;
        EXPECT_NE(blkid.out.find("UUID=\"0000-1234\""), std::string::npos) << blkid.out;
        EXPECT_NE(blkid.out.find("VERSION=\"FAT32\""), std::string::npos) << blkid.out;

        // A file copied in comes back equal, and the volume stays clean.
        const fs::path in = dir / "payload.bin", out = dir / "back.bin";
        std::ofstream(in, std::ios::binary) << std::string(300000, 'p') << "end";
        ASSERT_EQ(RunTool({"mcopy", "-i", file.string(), in.string(), "::payload.bin"}).status, 0);
        fs::remove(out);
        ASSERT_EQ(RunTool({"mcopy", "-i", file.string(), "::payload.bin", out.string()}).status, 0);
        EXPECT_EQ(RunTool({"cmp", in.string(), out.string()}).status, 0);
        EXPECT_EQ(RunTool({"fsck.fat", "-n", file.string()}).status, 0);
    }
    fs::remove_all(dir);
}

TEST(Fat32Layout, ClusterSizeBoundsAreInclusive) {
    const struct {
        uint64_t sectors;
        uint32_t cluster;
    } cases[] = {{131072, 1}, {131073, 2}, {262144, 2}, {262145, 4}, {524288, 4}, {524289, 8},
                 {16777216, 8}, {16777217, 16}, {33554432, 16}, {33554433, 32}};
    for (const auto& c : cases) EXPECT_EQ(GetFat32SectorsPerCluster(c.sectors), c.cluster) << c.sectors;
    // The known layouts: 1 GiB and 64 MiB.
    EXPECT_EQ(PlanFat32(2097152)->fatSectors, 2044u);
    EXPECT_EQ(PlanFat32(131072)->fatSectors, 1009u);
    EXPECT_FALSE(PlanFat32(uint64_t{UINT32_MAX} + 1));
}

TEST(Fat32Layout, AFailedWriteStopsTheLayoutThere) {
    const auto plan = PlanFat32(131072);
    ASSERT_TRUE(plan);
    int writes = 0;
    const SectorSink failing = [&](uint32_t lba, uint16_t, const uint8_t*) {
        ++writes;
        return lba == 32 ? 6002 : 6000;
    };
    EXPECT_EQ(WriteFat32Layout(failing, *plan, 1, {}), 6002);
    EXPECT_EQ(writes, 33);   // the 32 reserved sectors, then the failing first FAT write
    EXPECT_EQ(WriteZeroSectors(failing, 100, 0), 0);
}

}  // namespace
}  // namespace care::desk
