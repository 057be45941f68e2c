// Request 18 against a real careagent: the boot images beside the program
// are stamped with the label and its policy suffix and the drive-list block,
// and the real FAT and ISO 9660 tools read the result; nothing else of the
// image changes, and the service stamps no file but its own boot images.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/carelink.h"
#include "support/boot_image_lock.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/volume_images.h"

namespace care::test {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kPartitionStart = 63;
constexpr char16_t kLabel[] = u"SSDENG";

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::vector<uint8_t> WholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string Md5(const fs::path& file) {
    const ToolRun r = RunTool({"md5sum", file.string()});
    return r.out.substr(0, 32);
}

// The block at `offset`: its size field, then the version text.
struct BlockHead {
    int32_t size = 0;
    std::string version;
    int32_t positiveBytes = 0, firmwareBytes = 0;
};
BlockHead ReadBlockHead(const std::vector<uint8_t>& image, std::size_t offset) {
    BlockHead h;
    std::memcpy(&h.size, &image[offset], 4);
    h.version.assign(reinterpret_cast<const char*>(&image[offset + 4]));
    std::memcpy(&h.positiveBytes, &image[offset + 37], 4);
    std::memcpy(&h.firmwareBytes, &image[offset + 41], 4);
    return h;
}

class BootMediaStamp : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"sfdisk", "mkfs.fat", "mlabel", "xorriso"})
            if (!HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
        WriteVirtualDriveList(root.Path() / "vdrives.ini", {});
        ASSERT_TRUE(service.Start());
    }

    // Both use the one USB boot image beside the program, so they run in turn.
    void Fat32ImageGetsTheLabelAndTheBlockAndNothingElse();
    void StampsNoFileButItsOwnBootImage();

    BootImageLock imageLock;   // the page tests write these images too
    const fs::path bin = CARE_BIN_DIR;
    CareRoot root;
    ServiceProcess service;
};

void BootMediaStamp::Fat32ImageGetsTheLabelAndTheBlockAndNothingElse() {
    const fs::path image = bin / "ssdcare_usb.img";
    const fs::path original = root.Path() / "original.img";
    fs::remove(image);
    const uint64_t sectors = 80 * 2048;   // 80 MiB: room for a FAT32 file system of 512-byte clusters
    ASSERT_TRUE(MakePartitionedImage(image, sectors * 512, {{kPartitionStart, sectors - kPartitionStart, "c", true}}));
    ASSERT_EQ(RunTool({"mkfs.fat", "-F", "32", "-s", "1", "-n", "ORIGINAL", "--offset", std::to_string(kPartitionStart),
                       image.string(), std::to_string((sectors - kPartitionStart) / 2)})
                  .status,
              0);
    fs::copy_file(image, original, fs::copy_options::overwrite_existing);

    ASSERT_EQ(SSDSVCSetLanguage(Wide(image.string()).c_str(), kLabel, 1), 6000);

    // UseUSB=1 and AllDrv=0 in the shipped list: the "U" suffix.
    const std::string at = image.string() + "@@" + std::to_string(kPartitionStart * 512);
    const ToolRun label = RunTool({"mlabel", "-s", "-i", at, "::"});
    EXPECT_NE(label.out.find("SSDENGU"), std::string::npos) << label.out;

    const auto before = WholeFile(original);
    const auto after = WholeFile(image);
    ASSERT_EQ(before.size(), after.size());
    const BlockHead head = ReadBlockHead(after, 2048);
    EXPECT_EQ(head.version.rfind("1.0.0.0 SSD Care", 0), 0u) << head.version;
    EXPECT_EQ(head.size, 105 + head.positiveBytes + head.firmwareBytes);
    EXPECT_GT(head.positiveBytes, 0);
    EXPECT_EQ(head.positiveBytes % 33, 0);
    EXPECT_EQ(head.firmwareBytes % 35, 0);
    // Only the block and the label entry's 11 name bytes differ.
    std::size_t rootDir = 0;
    {
        uint16_t reserved = 0;
        uint32_t fatSectors = 0;
        const std::size_t boot = kPartitionStart * 512;
        std::memcpy(&reserved, &after[boot + 14], 2);
        std::memcpy(&fatSectors, &after[boot + 36], 4);
        rootDir = (kPartitionStart + reserved + after[boot + 16] * std::size_t{fatSectors}) * 512;
    }
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (before[i] == after[i]) continue;
        const bool inBlock = i >= 2048 && i < 2048 + static_cast<std::size_t>(head.size);
        const bool inLabel = i >= rootDir && i < rootDir + 11;
        ASSERT_TRUE(inBlock || inLabel) << "byte " << i << " changed";
    }
    fs::remove(image);
}

TEST_F(BootMediaStamp, Fat32ImageGetsTheLabelAndTheBlockAndNoOtherFileIsStamped) {
    Fat32ImageGetsTheLabelAndTheBlockAndNothingElse();
    StampsNoFileButItsOwnBootImage();
}

TEST_F(BootMediaStamp, IsoImageGetsBothVolumeIdsAndKeepsItsFiles) {
    const fs::path image = bin / "ssdcare_cd.iso";
    const fs::path tree = root.Path() / "tree";
    fs::create_directories(tree / "boot");
    std::ofstream(tree / "boot" / "kernel.bin") << std::string(100000, 'k');
    std::ofstream(tree / "readme.txt") << "boot environment\n";
    fs::remove(image);
    ASSERT_EQ(RunTool({"xorriso", "-as", "mkisofs", "-J", "-V", "ORIG", "-o", image.string(), tree.string()}).status, 0);

    ASSERT_EQ(SSDSVCSetLanguage(Wide(image.string()).c_str(), kLabel, 0), 6000);

    const ToolRun pvd = RunTool({"xorriso", "-indev", image.string(), "-pvd_info"});
    EXPECT_NE(pvd.out.find("Volume Id    : SSDENGU"), std::string::npos) << pvd.out;
    // The Joliet descriptor's id, UTF-16 big-endian, blank-padded.
    const auto bytes = WholeFile(image);
    bool joliet = false;
    for (std::size_t at = 0x8000; at + 2048 <= bytes.size() && bytes[at] != 255; at += 2048) {
        if (bytes[at] != 2) continue;
        std::u16string id;
        for (std::size_t i = 0; i < 32; i += 2) id += static_cast<char16_t>(bytes[at + 40 + i] << 8 | bytes[at + 41 + i]);
        EXPECT_EQ(id, u"SSDENGU         ");
        joliet = true;
    }
    EXPECT_TRUE(joliet);
    EXPECT_GT(ReadBlockHead(bytes, 8192).size, 105);

    const fs::path out = root.Path() / "out";
    ASSERT_EQ(RunTool({"xorriso", "-osirrox", "on", "-indev", image.string(), "-extract", "/", out.string()}).status, 0);
    EXPECT_EQ(Md5(out / "boot" / "kernel.bin"), Md5(tree / "boot" / "kernel.bin"));
    EXPECT_EQ(Md5(out / "readme.txt"), Md5(tree / "readme.txt"));
    fs::remove(image);
}

void BootMediaStamp::StampsNoFileButItsOwnBootImage() {
    const fs::path image = bin / "ssdcare_usb.img";
    const fs::path other = root.Path() / "other.img";
    std::ofstream(other) << std::string(1 << 20, 'x');
    const std::string sum = Md5(other);

    // Another file, even of the right kind: refused, untouched.
    EXPECT_EQ(SSDSVCSetLanguage(Wide(other.string()).c_str(), kLabel, 1), 255);
    // The boot image's name as a link to another file: refused.
    fs::remove(image);
    fs::create_symlink(other, image);
    EXPECT_EQ(SSDSVCSetLanguage(Wide(image.string()).c_str(), kLabel, 1), 255);
    fs::remove(image);
    EXPECT_EQ(Md5(other), sum);
    // No boot image: refused. An image with no FAT32 boot sector: nothing written.
    EXPECT_EQ(SSDSVCSetLanguage(Wide(image.string()).c_str(), kLabel, 1), 255);
    fs::copy_file(other, image);
    EXPECT_EQ(SSDSVCSetLanguage(Wide(image.string()).c_str(), kLabel, 1), 6000);
    EXPECT_EQ(Md5(image), sum);
    fs::remove(image);
}

}  // namespace
}  // namespace care::test
