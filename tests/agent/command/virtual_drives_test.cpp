// The command layer against the image-backed virtual drives, opened by
// number through the platform's dispatch with a drive list in CARE_ROOT.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "agent/command/ata_dsm.h"
#include "agent/command/ata_identify.h"
#include "agent/command/ata_sanitize.h"
#include "agent/command/ata_security.h"
#include "agent/command/ata_smart.h"
#include "agent/command/ata_dma.h"
#include "common/erase_password.h"
#include "agent/command/scsi_commands.h"
#include "fake_device.h"
#include "platform/objects/roots.h"
#include "platform/storage/storage.h"
#include "platform/volumes/device_path.h"

namespace care::test {
namespace {

namespace fs = std::filesystem;

// Four virtual drives numbered in list order 0 to 3; with RealDrives=0 the enumeration test
// expects exactly these four. Capacities are 64 MiB for the SSDs, 32 MiB for the stick and 16 MiB
// for NVMe, and the stick's MaxTransfer of 65536 bytes is the limit ScsiReadBlocks hits.
constexpr char kDriveList[] = R"([VirtualDrives]
RealDrives=0

[Drive0]
Flavour=SataSsd
Model=CMD Test SSD
Serial=CMDSSD01
CapacityBytes=67108864
Image=ssd.img
MaxDsmBlocks=16

[Drive1]
Flavour=UsbBridgeSsd
Model=CMD Bridged SSD
Serial=CMDUSB01
CapacityBytes=67108864
Image=bridged.img
UsbVid=0x152D
UsbPid=0x0578

[Drive2]
Flavour=UsbStick
Model=CMD Stick
CapacityBytes=33554432
Image=stick.img
MaxTransfer=65536

[Drive3]
Flavour=Nvme
Model=CMD NVMe
Serial=CMDNVME01
CapacityBytes=16777216
Image=nvme.img
)";

// Model string of IDENTIFY words 27 to 46: each 16-bit word holds its first character in the high
// byte, so bytes 2w+1 then 2w are appended, giving 40 characters. Trailing spaces are trimmed; if
// all are spaces, find_last_not_of returns npos, npos + 1 wraps to 0 and the result is empty.
std::string IdentifyModel(const std::array<uint8_t, 512>& id) {
    std::string s;
    for (int w = 27; w < 47; ++w) {
        s += static_cast<char>(id[2 * w + 1]);
        s += static_cast<char>(id[2 * w]);
    }
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

class VirtualDrives : public ::testing::Test {
protected:
    void SetUp() override {
        // TestRoot() runs first so VirtualDriveListPath() resolves inside the test's root before
        // the list is written.
        TestRoot();
        // The images are looked up and cleaned up beside the drive list, so `folder` is its parent
        // directory.
        folder = platform::VirtualDriveListPath().parent_path();
        std::ofstream(platform::VirtualDriveListPath()) << kDriveList;
    }
    void TearDown() override {
        // The error_code overloads make a missing file harmless, so TearDown works whether or not
        // a test touched an image.
        std::error_code ec;
        fs::remove(platform::VirtualDriveListPath(), ec);
        for (const char* f : {"ssd.img", "bridged.img", "stick.img", "nvme.img"}) {
            fs::remove(folder / f, ec);
            fs::remove(folder / (std::string(f) + ".state"), ec);
        }
    }

    // An accessor on drive `number` with the given UseUSB.
    std::unique_ptr<CDriveAccess> Open(int number, int useUsb = 1, int* openResult = nullptr) {
        // Starts from the default environment and swaps only the drive list, so UseUSB is the sole
        // setting varied. The accessor is returned even when Open fails.
        DriveEnvironment env = DefaultDriveEnvironment();
        env.driveList = DriveListWithUseUsb(useUsb);
        auto access = std::make_unique<CDriveAccess>(env);
        const int r = access->driveHandle.Open(true, number);
        if (openResult) *openResult = r;
        return access;
    }

    // Writes a pattern over the first `bytes` of drive `number`'s image.
    void FillImage(const char* image, std::size_t bytes) {
        // Opened for both reading and writing, so the stream does not create the file; the image
        // must already exist, which opening the drive beforehand ensures.
        std::fstream f(folder / image, std::ios::in | std::ios::out | std::ios::binary);
        std::vector<char> data(bytes, 0x5A);
        f.write(data.data(), static_cast<std::streamsize>(data.size()));
    }

    // Offset of the first hole at or after `from` in an image.
    off_t HoleFrom(const char* image, off_t from, int whence = SEEK_HOLE) {
        const int fd = open((folder / image).c_str(), O_RDONLY);
        const off_t at = lseek(fd, from, whence);
        close(fd);
        return at;
    }

    fs::path folder;
};

TEST_F(VirtualDrives, NumberedInListOrderAndOpenedByNumberOrImage) {
    const auto drives = platform::EnumeratePhysicalDrives();
    // Exactly the four listed drives, each numbered by its position in the list and marked
    // virtual.
    ASSERT_EQ(drives.size(), 4u);
    for (uint32_t i = 0; i < drives.size(); ++i) {
        EXPECT_EQ(drives[i].number, i);
        EXPECT_TRUE(drives[i].isVirtual);
    }
    // A virtual drive's device path is its image file.
    EXPECT_EQ(fs::path(drives[2].devicePath).filename(), "stick.img");

    auto byNumber = platform::OpenStorage("\\\\.\\PhysicalDrive2");
    ASSERT_NE(byNumber, nullptr);
    EXPECT_EQ(byNumber->GetDeviceNumber()->deviceNumber, 2u);
    // OpenStorage accepts both the numbered device path and the image path, and the number past
    // the list (4) yields nullptr.
    auto byImage = platform::OpenStorage(drives[3].devicePath);
    ASSERT_NE(byImage, nullptr);
    EXPECT_EQ(byImage->GetDeviceNumber()->deviceNumber, 3u);
    EXPECT_EQ(platform::OpenStorage("\\\\.\\PhysicalDrive4"), nullptr);
}

TEST_F(VirtualDrives, EachFlavourOpensWithItsBusAndPath) {
    struct Row {
        int number;
        int useUsb;
        int openResult;
        uint32_t bus;
        bool bridge;
    };
    const Row rows[] = {
        {0, 0, 0, platform::kBusSata, false}, {1, 1, 0, platform::kBusUsb, true}, {1, 0, 255, platform::kBusUsb, true},
        {2, 0, 0, platform::kBusUsb, false},  {3, 0, 0, platform::kBusNvme, false},
    };
    for (const Row& row : rows) {
        // The trace is number * 10 + UseUSB, e.g. 10 for the bridge opened with UseUSB 0, which
        // returns 255 but still reports bus USB and a bridge.
        SCOPED_TRACE(row.number * 10 + row.useUsb);
        int result = -1;
        auto access = Open(row.number, row.useUsb, &result);
        EXPECT_EQ(result, row.openResult);
        EXPECT_EQ(GetStorageBusType(access->driveHandle), row.bus);
        EXPECT_EQ(access->driveHandle.BehindUsbBridge(), row.bridge);
    }
}

TEST_F(VirtualDrives, AtaCommandsDirectAndThroughTheBridge) {
    struct Row {
        int number;
        const char* model;
    };
    // Drive 0 answers directly, drive 1 through the USB bridge; the same ATA calls must give the
    // same results on both.
    for (const Row row : {Row{0, "CMD Test SSD"}, Row{1, "CMD Bridged SSD"}}) {
        SCOPED_TRACE(row.model);
        auto access = Open(row.number);
        std::array<uint8_t, 512> id{};
        ASSERT_EQ(AtaIdentifyDevice(*access, id), 0);
        EXPECT_EQ(IdentifyModel(id), row.model);

        std::array<uint8_t, 512> smart{};
        EXPECT_EQ(AtaSmartRead(*access, smart, kSmartReadData, 0), 0);
        unsigned sum = 0;
        // The test requires the 512 SMART data bytes to sum to 0 modulo 256.
        for (uint8_t b : smart) sum += b;
        EXPECT_EQ(sum % 256, 0u);

        int status = -1;
        EXPECT_EQ(AtaSmartReturnStatus(*access, status), 0);
        EXPECT_EQ(status, 0);

        int frozen = -1;
        EXPECT_EQ(AtaSanitizeStatus(*access, frozen), 0);
        EXPECT_EQ(frozen, 0);
    }
}

TEST_F(VirtualDrives, BridgeRefusedByUseUsbSendsNothing) {
    auto access = Open(1, 0);
    std::array<uint8_t, 512> id{};
    EXPECT_EQ(AtaIdentifyDevice(*access, id), 255);
    // A refused bridge returns 255 and leaves the caller's IDENTIFY buffer all zero.
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(VirtualDrives, TrimPunchesTheRangesOfAFullPayload) {
    for (int number : {0, 1}) {
        SCOPED_TRACE(number);
        const char* image = number == 0 ? "ssd.img" : "bridged.img";
        auto access = Open(number);
        std::array<uint8_t, 512> id{};
        ASSERT_EQ(AtaIdentifyDevice(*access, id), 0);
        // The payload size comes from the drive's own IDENTIFY data.
        const uint32_t blocks = GetMaxTrimBlocks(id);
        EXPECT_GE(blocks, 1u);
        // Writing 8 MiB of data first removes any holes there, so only the trim can create one.
        FillImage(image, 8 << 20);

        // A payload of `blocks` blocks whose first entry trims 1 MiB at 2 MiB.
        std::vector<uint8_t> payload(std::size_t{blocks} * 512, 0);
        // LBA 4096 in the low 48 bits and a count of 2048 in the top 16; at 512 bytes per block
        // that is 2 MiB to 3 MiB. The bytes go in little-endian order and every other entry stays
        // zero.
        const uint64_t entry = 4096ull | 2048ull << 48;
        for (int i = 0; i < 8; ++i) payload[i] = static_cast<uint8_t>(entry >> (8 * i));
        EXPECT_EQ(AtaDataSetManagementTrim(*access, payload), 0);
        // The first hole starts at 2 MiB and data resumes at 3 MiB, so exactly the one range was
        // punched.
        EXPECT_EQ(HoleFrom(image, 0), 2 << 20);
        EXPECT_EQ(HoleFrom(image, 2 << 20, SEEK_DATA), 3 << 20);
    }
}

// The erase flow: the password set first is the one the erase sends.
TEST_F(VirtualDrives, SecurityEraseWithTheErasePasswordWipesTheDrive) {
    auto access = Open(0);
    std::vector<uint8_t> sector(512, 0x77);
    ASSERT_EQ(AtaWriteDmaExt(*access, 100, sector), 0);
    ASSERT_EQ(AtaSecuritySetPassword(*access, ErasePassword()), 0);
    ASSERT_EQ(AtaSecurityErasePrepare(*access), 0);
    // The erase is only sent after the password is set and the prepare step has succeeded.
    EXPECT_EQ(AtaSecurityEraseUnit(*access, 0, 60), 0);

    std::array<uint8_t, 512> id{};
    ASSERT_EQ(AtaIdentifyDevice(*access, id), 0);
    EXPECT_EQ(id[256] & 0x02, 0);  // word 128: security no longer enabled
    std::vector<uint8_t> back(512, 0xFF);
    // Sector 100, written with 0x77 before the erase, must read back as zeros.
    ASSERT_EQ(AtaReadDmaExt(*access, 100, back), 0);
    EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](uint8_t b) { return b == 0; }));

    // A wrong password is refused by the drive.
    ASSERT_EQ(AtaSecuritySetPassword(*access, "some other text"), 0);
    ASSERT_EQ(AtaSecurityErasePrepare(*access), 0);
    EXPECT_EQ(AtaSecurityEraseUnit(*access, 0, 60), 4);
    // Disabling with the text that was set succeeds, so the drive did take that password, and it
    // is not left set afterwards.
    EXPECT_EQ(AtaSecurityDisablePassword(*access, "some other text"), 0);
}

TEST_F(VirtualDrives, StickTakesScsiAndRefusesAta) {
    auto access = Open(2);
    std::array<uint8_t, 512> id{};
    // The stick has no ATA behind it, so ATA commands come back with 7 while SCSI works.
    EXPECT_EQ(AtaIdentifyDevice(*access, id), 7);  // no ATA behind the stick

    uint64_t last = 0;
    uint32_t blockLength = 0;
    EXPECT_EQ(ScsiReadCapacity16(*access, last, blockLength), 0);
    // 32 MiB / 512 = 65536 blocks, so the last LBA is 65535.
    EXPECT_EQ(last, (32ull << 20) / 512 - 1);
    EXPECT_EQ(blockLength, 512u);

    std::vector<uint8_t> out(4 * 512), in(4 * 512);
    // i ^ 0x3C yields a byte pattern that differs from a plain counter, written as four blocks at
    // LBA 1000 and read back.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i ^ 0x3C);
    EXPECT_EQ(ScsiWrite10(*access, 4, 1000, out), 0);
    EXPECT_EQ(ScsiRead10(*access, 4, 1000, in), 0);
    EXPECT_EQ(in, out);

    std::vector<uint8_t> big(65536 + 512);
    // 65536 + 512 bytes is 129 blocks, one over the stick's 65536-byte MaxTransfer, so
    // ScsiReadBlocks returns 6.
    EXPECT_EQ(ScsiReadBlocks(*access, static_cast<uint32_t>(big.size() / 512), 0, big), 6);
}

TEST_F(VirtualDrives, NvmeIdentifiesThroughTheAdminCommand) {
    auto access = Open(3);
    std::array<uint8_t, 4096> id{};
    ASSERT_TRUE(access->driveHandle.Device()->NvmeIdentifyController(id));
    // Bytes 4 to 12 of the controller data hold the start of the serial; only the nine characters
    // of the configured serial are compared.
    EXPECT_EQ(std::string(id.begin() + 4, id.begin() + 13), "CMDNVME01");
    std::array<uint8_t, 512> ata{};
    EXPECT_EQ(AtaIdentifyDevice(*access, ata), 7);
}

}  // namespace
}  // namespace care::test
