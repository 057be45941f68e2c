// DATA SET MANAGEMENT TRIM: holes punched in the image exactly over the
// ranges, checked with SEEK_DATA/SEEK_HOLE and by reading the data back.
#include <fstream>

#include "vdrive_fixture.h"

namespace care::platform::vdrive::test {
namespace {

// 8192 sectors of 512 bytes make the 4 MiB image used by every Trim test, so kSectors - 4 with a
// count of 5 runs one sector past the end.
constexpr uint64_t kSectors = 8192;   // 4 MiB

struct Range {
    uint64_t lba, count;
};

// Each range becomes an 8-byte little-endian entry at byte 8*i: the LBA in the low 48 bits and the
// count in the high 16. Unused entries stay zero, and one 512-byte block holds 64 entries.
// Example: {64, 16} is 0x0010000000000040, stored as 40 00 00 00 00 00 10 00.
std::vector<uint8_t> RangeBlock(const std::vector<Range>& ranges, std::size_t blocks = 1) {
    std::vector<uint8_t> b(512 * blocks);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        uint64_t e = ranges[i].lba | ranges[i].count << 48;
        for (int k = 0; k < 8; ++k) b[8 * i + k] = static_cast<uint8_t>(e >> (8 * k));
    }
    return b;
}

class Trim : public VDriveTest {
protected:
    // The whole disk is filled with a pattern that has no zero bytes, so any zero read back from
    // the image can only come from a trim.
    void SetUp() override {
        VDriveTest::SetUp();
        WriteList("Image=d.img\nSectors=8192\n");
        disk_ = Open();
        image_ = dir_ / "d.img";
        content_ = Pattern(kSectors * 512, 3);
        ASSERT_EQ(disk_->Write(0, content_), IoError::None);
    }
    // Command 06h uses feature bit 0 as the TRIM bit, and the count is the number of 512-byte
    // range blocks. The block is copied because Ata takes a mutable buffer.
    AtaReply SendTrim(const std::vector<uint8_t>& block, uint16_t feature = 1) {
        auto data = block;
        return Ata(*disk_, {0x06, feature, static_cast<uint16_t>(block.size() / 512), 0}, &data, true);
    }
    // Reads the host image file itself rather than going through the disk, so the checks see what
    // actually reached the file.
    std::vector<uint8_t> Image() {
        std::vector<uint8_t> bytes(std::filesystem::file_size(image_));
        std::ifstream(image_, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), bytes.size());
        return bytes;
    }
    std::unique_ptr<VirtualDisk> disk_;
    std::filesystem::path image_;
    std::vector<uint8_t> content_;
};

TEST_F(Trim, PunchesExactlyTheRanges) {
    // Whole 4 KiB blocks (so the file system deallocates them), one range
    // that starts and ends mid-block, and an unused entry (length 0) that
    // names LBA 0 and must not be touched.
    std::vector<Range> ranges{{64, 16}, {1024, 2048}, {5003, 5}, {0, 0}};
    ASSERT_TRUE(SendTrim(RangeBlock(ranges)).Ok());

    std::vector<uint8_t> expected = content_;
    // The {0, 0} entry fills zero bytes, so sector 0 keeps its pattern in the expected image.
    for (auto r : ranges) std::fill_n(expected.begin() + r.lba * 512, r.count * 512, 0);
    EXPECT_TRUE(Image() == expected) << "trimmed ranges read zero and nothing else changed";

    auto extents = DataExtents(image_);
    std::vector<std::pair<uint64_t, uint64_t>> holes;
    uint64_t pos = 0;
    // A gap between two reported extents is a hole; a hole after the last extent would not be
    // recorded by this loop.
    for (auto [begin, end] : extents) {
        if (begin > pos) holes.emplace_back(pos, begin);
        pos = end;
    }
    // 64*512 = 32768 and 80*512 = 40960 are both multiples of 4096, so that range is a whole-block
    // hole; 5003*512 is not a multiple of 4096, so that range only reads as zero.
    EXPECT_EQ(holes, (std::vector<std::pair<uint64_t, uint64_t>>{{64 * 512, 80 * 512}, {1024 * 512, 3072 * 512}}))
        << "block-aligned ranges are deallocated; the partial one is zeroed in place";
}

TEST_F(Trim, RefusesBadCommandsWithoutTrimmingAnything) {
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        uint16_t feature;
    };
    // The first case pairs a valid range with one that overruns capacity, and the image must stay
    // unchanged, so nothing may be trimmed before validation fails.
    std::vector<Case> cases{
        {"range beyond capacity", RangeBlock({{10, 10}, {kSectors - 4, 5}}), 1},
        {"LBA past the end", RangeBlock({{kSectors, 1}}), 1},
        {"TRIM bit clear", RangeBlock({{10, 10}}), 0},
        {"more blocks than word 105 allows", RangeBlock({{10, 10}}, 9), 1},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(SendTrim(c.block, c.feature).Aborted()) << c.what;
        EXPECT_TRUE(Image() == content_) << c.what;
    }
    std::vector<uint8_t> none;
    // A count of 0 announces no range blocks and carries no data.
    EXPECT_TRUE(Ata(*disk_, {0x06, 1, 0, 0}, &none, true).Aborted()) << "count 0";
}

// The SAT path must punch sectors 128-135 and leave sector 136 alone. A SataHdd opened on the same
// image must abort the command and keep sector 256.
TEST_F(Trim, ReachesTheImageThroughSatAndNotOnDisksWithoutTrim) {
    WriteList("Flavour=UsbBridgeSsd\nImage=d.img\nSectors=8192\n");
    auto bridged = Open();
    auto block = RangeBlock({{128, 8}});
    ASSERT_TRUE(Sat(*bridged, {0x06, 1, 1, 0}, &block, true).Ok());
    EXPECT_EQ(Image()[128 * 512], 0);
    EXPECT_NE(Image()[136 * 512], 0);

    WriteList("Flavour=SataHdd\nImage=d.img\nSectors=8192\n");
    auto hdd = Open();
    block = RangeBlock({{256, 8}});
    EXPECT_TRUE(Ata(*hdd, {0x06, 1, 1, 0}, &block, true).Aborted());
    EXPECT_NE(Image()[256 * 512], 0);
}

}  // namespace
}  // namespace care::platform::vdrive::test
