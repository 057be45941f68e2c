// IDENTIFY DEVICE data of every ATA flavour, decoded by hdparm as the oracle,
// plus the words hdparm does not print.
#include <cstdio>
#include <numeric>

#include "vdrive_fixture.h"

namespace care::platform::vdrive::test {
namespace {

// hdparm --Istdin reads the 256 words as 4-digit hex numbers.
std::string HexWords(const std::vector<uint8_t>& id) {
    // Each word is little-endian, low byte first, and eight words go on a line. For example, bytes
    // 40 00 become "0040".
    std::string s;
    char w[8];
    for (int i = 0; i < 256; ++i) {
        // A buffer of 8 bytes holds four hex digits, the separator and the terminating NUL.
        std::snprintf(w, sizeof w, "%04x%c", id[2 * i] | id[2 * i + 1] << 8, i % 8 == 7 ? '\n' : ' ');
        s += w;
    }
    return s;
}

// hdparm aligns its columns with runs of blanks and tabs; compare words.
std::string Squeeze(const std::string& text) {
    // Tabs and runs of blanks become one space, and blanks at the start of a line are dropped. For
    // example, "Model Number:\t  X" becomes "Model Number: X". Expected lines are squeezed the
    // same way, so their tabs still match.
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\t';
        if (blank && (out.empty() || out.back() == ' ' || out.back() == '\n')) continue;
        out.push_back(blank ? ' ' : c);
    }
    return out;
}

struct IdentifyCase {
    const char* name;
    const char* keys;
    std::vector<std::string> present;   // lines hdparm must print
    std::vector<std::string> absent;    // and must not
};

// Names the case in the test's name.
void PrintTo(const IdentifyCase& c, std::ostream* os) { *os << c.name; }

// The fixture serves both the parameterised hdparm cases and the plain TEST_F cases below.
class IdentifyDecodes : public VDriveTest, public ::testing::WithParamInterface<IdentifyCase> {};

TEST_P(IdentifyDecodes, ByHdparm) {
    if (!ToolAvailable("hdparm")) GTEST_SKIP() << "hdparm is not installed";
    const auto& c = GetParam();
    WriteList(c.keys);
    auto disk = Open();
    ASSERT_TRUE(disk);
    auto id = Identify(*disk);
    ASSERT_EQ(id.size(), 512u);
    // Byte 510 is the signature and byte 511 the checksum. All 512 bytes must sum to 0 mod 256, so
    // a change to any word without updating the checksum fails here and in hdparm's "Checksum:
    // correct".
    EXPECT_EQ(id[510], 0xA5);
    EXPECT_EQ(std::accumulate(id.begin(), id.end(), 0u) % 256, 0u) << "integrity word";

    int rc = -1;
    auto text = RunWithInput({"hdparm", "--Istdin"}, HexWords(id), &rc);
    ASSERT_TRUE(text) << "hdparm could not run";
    EXPECT_EQ(rc, 0) << *text;
    std::string out = Squeeze(*text);
    EXPECT_NE(out.find("Checksum: correct"), std::string::npos) << *text;
    // Lines are matched as squeezed substrings anywhere in the output, so their order and
    // surrounding lines do not matter.
    for (const auto& line : c.present) EXPECT_NE(out.find(Squeeze(line)), std::string::npos) << line << "\n" << *text;
    for (const auto& line : c.absent) EXPECT_EQ(out.find(Squeeze(line)), std::string::npos) << line << "\n" << *text;
}

// The sector counts come from the keys. 2147483648 bytes / 512 = 4194304 sectors; 1073741824 /
// 4096 = 262144 sectors; the bridge case gives Sectors=1000000 directly. Turning a key off
// (Sanitize=0, Dipm=0, Security=0) must make its hdparm line disappear.
INSTANTIATE_TEST_SUITE_P(
    Flavours, IdentifyDecodes,
    ::testing::Values(
        IdentifyCase{"SataSsd",
                     "Flavour=SataSsd\nModel=VIRT SSD DEMO 500GB\nSerial=VSSD00K123456A\nFirmware=VFW02B6Q\n"
                     "CapacityBytes=2147483648\nImage=ssd.img\nDipm=1\nDipmEnabled=1\n",
                     {"Model Number:       VIRT SSD DEMO 500GB", "Serial Number:      VSSD00K123456A",
                      "Firmware Revision:  VFW02B6Q", "LBA48  user addressable sectors:    4194304",
                      "Logical  Sector size:                   512 bytes", "Nominal Media Rotation Rate: Solid State Device",
                      "Data Set Management TRIM supported (limit 8 blocks)", "Deterministic read ZEROs after TRIM",
                      "*\tSMART feature set", "Security Mode feature set", "supported: enhanced erase",
                      "not\tenabled", "not\tlocked", "not\tfrozen", "SANITIZE feature set", "CRYPTO_SCRAMBLE_EXT command",
                      "BLOCK_ERASE_EXT command", "*\tDevice-initiated interface power management",
                      "*\tSCT Data Tables (AC5)", "Transport: Serial"},
                     {"OVERWRITE_EXT command"}},
        IdentifyCase{"SataHdd4k",
                     "Flavour=SataHdd\nModel=VIRT HDD\nSerial=WD-1234\nFirmware=01.01A01\nCapacityBytes=1073741824\n"
                     "SectorSize=4096\nRpm=5400\nImage=hdd.img\nDipm=0\nSecurity=0\n",
                     {"Model Number:       VIRT HDD", "LBA48  user addressable sectors:      262144",
                      "Logical  Sector size:                  4096 bytes", "Nominal Media Rotation Rate: 5400"},
                     {"TRIM supported", "SANITIZE feature set", "Device-initiated interface power management",
                      "Security Mode feature set"}},
        IdentifyCase{"UsbBridgeSsdThroughSat",
                     "Flavour=UsbBridgeSsd\nModel=VIRT PORTABLE SSD\nSerial=USB0001\nFirmware=2.1\nSectors=1000000\n"
                     "Image=usb-ssd.img\nUsbVid=0BDA\nUsbPid=9210\nSanitize=0\nDipm=0\n",
                     {"Model Number:       VIRT PORTABLE SSD", "LBA48  user addressable sectors:     1000000",
                      "Data Set Management TRIM supported"},
                     {"SANITIZE feature set", "Device-initiated interface power management"}}));

// Words the tools the suite competes with do not show but callers read.
TEST_F(IdentifyDecodes, StateDrivenWordsFollowTheDrive) {
    // No Flavour is given, yet the drive still reports non-rotating and TRIM. 268435456 / 512 =
    // 524288 sectors, which is checked in words 60 and 61. MasterPasswordId=1234 comes back as
    // 0x1234 in word 92.
    WriteList("Model=M\nImage=d.img\nCapacityBytes=268435456\nPhysicalSectorSize=4096\nMasterPasswordId=1234\n");
    auto disk = Open();
    auto id = Identify(*disk);
    EXPECT_EQ(Word(id, 217), 1) << "non-rotating";
    EXPECT_EQ(Word(id, 169) & 1, 1) << "TRIM";
    EXPECT_EQ(Word(id, 105), 8);
    // Bit 14 marks the word valid and bit 13 means several logical sectors per physical one. The
    // low nibble 3 gives 2^3 = 8, and 8 × 512 = 4096.
    EXPECT_EQ(Word(id, 106), 0x6003) << "4 KiB physical, 512 logical";
    // 0xB000 sets bits 15, 13 and 12 and leaves bit 14 clear.
    EXPECT_EQ(Word(id, 59) & 0xF000, 0xB000) << "sanitize, crypto, block erase; no overwrite";
    EXPECT_EQ(Word(id, 60) | Word(id, 61) << 16, 524288u);
    EXPECT_EQ(Word(id, 83) & 0x0400, 0x0400) << "48-bit";
    EXPECT_EQ(Word(id, 92), 0x1234);
    // Bit 0 is supported and bit 5 is enhanced erase; every lock, enable and freeze bit is clear.
    EXPECT_EQ(Word(id, 128), 0x0021) << "supported, enhanced erase";
    EXPECT_EQ(Word(id, 79) & 0x0008, 0) << "DIPM off at power-on";

    // SET FEATURES enable/disable SATA feature 03h (DIPM) moves word 79 bit 3.
    EXPECT_TRUE(Ata(*disk, {0xEF, 0x10, 0x03}).Ok());
    // The setting is shared drive state, so a second opener made afterwards reads the same bit.
    EXPECT_EQ(Word(Identify(*disk), 79) & 0x0008, 0x0008);
    auto other = Open();
    EXPECT_EQ(Word(Identify(*other), 79) & 0x0008, 0x0008) << "another opener sees it";
    EXPECT_TRUE(Ata(*disk, {0xEF, 0x90, 0x03}).Ok());
    EXPECT_EQ(Word(Identify(*disk), 79) & 0x0008, 0);
}

// The direct path carries a command only when the flags announce its data
// phase and the buffer holds it, as the adapter would; the device itself
// aborts what it does not know.
TEST_F(IdentifyDecodes, DirectPathChecksTheDataPhase) {
    WriteList("Image=d.img\nSectors=2048\nMaxTransfer=4096\n");
    auto disk = Open();
    std::vector<uint8_t> id(512), small(256), huge(8192);
    AtaPassThrough req;
    // The command goes in current[6], and after the call that slot is read back as the status.
    req.current[6] = 0xEC;
    req.data = id;
    // The buffer is the right size here; only the missing flag makes this fail.
    EXPECT_FALSE(disk->AtaPassThroughDirect(req)) << "no DataIn flag";
    req.flags = kAtaDataIn;
    req.data = small;
    EXPECT_FALSE(disk->AtaPassThroughDirect(req)) << "buffer too small";
    req.data = huge;
    EXPECT_FALSE(disk->AtaPassThroughDirect(req)) << "above the maximum transfer";
    req.data = id;
    ASSERT_TRUE(disk->AtaPassThroughDirect(req));
    EXPECT_EQ(req.current[6], 0x50);

    // Unknown opcodes are carried to the device and come back aborted (0x51/0x04). They are not
    // refused by the direct path.
    for (uint8_t unknown : {0x00, 0x92, 0xF9, 0xFF}) {
        auto r = Ata(*disk, {unknown, 0, 0, 0, 0xA0});
        EXPECT_EQ(r.status, 0x51) << int(unknown);
        EXPECT_EQ(r.error, 0x04) << int(unknown);
    }
}

// With Dipm=0, enabling SATA feature 03h aborts, feature 06h is still accepted, and the
// DIPM-supported bit, word 78 bit 3, stays clear.
TEST_F(IdentifyDecodes, DipmRefusedWhenNotSupported) {
    WriteList("Image=d.img\nSectors=2048\nDipm=0\n");
    auto disk = Open();
    EXPECT_TRUE(Ata(*disk, {0xEF, 0x10, 0x03}).Aborted());
    EXPECT_TRUE(Ata(*disk, {0xEF, 0x10, 0x06}).Ok()) << "other SATA features are accepted";
    EXPECT_EQ(Word(Identify(*disk), 78) & 0x0008, 0);
}

}  // namespace
}  // namespace care::platform::vdrive::test
