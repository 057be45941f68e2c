// The drive record of each kind of virtual drive, field by field, against
// what the virtual drive list says about the drive. The supported-drive
// list is the one shipped beside the program (ZelStoDrv.ini).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "agent/command/ata_request.h"
#include "agent/command/derived_data.h"
#include "drive_info_fixture.h"

namespace care::test {
namespace {

// What the record must hold.
struct Expected {
    int result = 0;
    uint32_t bytesPerSector = 0;
    uint64_t sectors = 0;
    int32_t listIndex = 0;
    int32_t firmwareEntry = 0;
    uint32_t flags = 0;
    int32_t tcgLevel = 0;
    int32_t maxOperating = 0, overLimit = 0, minOperating = 0, underLimit = 0, interval = 0;
    int32_t health = 0;
    int32_t temperature = 0;
    std::string model, firmware, serial;
    std::u16string friendlyName;
    uint16_t rotationWord = 0;  // IDENTIFY word 217; 0 = no IDENTIFY data
    uint8_t endurance = 0;      // Device Statistics percentage used
    int32_t silos = 0;          // IEEE 1667 silo flags
};

struct Flavour {
    const char* name;
    std::string keys;  // [Drive<n>] of the virtual drive list
    Expected expected;
};

constexpr uint32_t kCapsAll = kDriveCanTrim | kDriveCanScan | kDriveCanOverProvision | kDriveCanSecureErase;

// Disk n of the virtual drive list is row n.
const std::vector<Flavour>& Flavours() {
    static const std::vector<Flavour> rows = {
        {"SATA SSD, listed with every capability, firmware entry 0",
         "Flavour=SataSsd\nModel=SSDCare Demo SATA SSD 256GB\nSerial=DEMO0001SSD\nFirmware=SCD10001\n"
         "CapacityBytes=67108864\nAttrAD=100,100,0,0\nPercentageUsed=7\nTemperature=41\nMaxOperatingTemp=75\n"
         "MinOperatingTemp=5\nTempHistory=38,39,40,41\nTempHistoryInterval=10\nTcgOpal=1\nIeee1667=1\n"
         "Ieee1667Silos=probe,tcg\n",
         // Device Statistics page 7 (through SMART READ LOG) is both the endurance and the life value,
         // ahead of the 213 that ADh 100 would give.
         {0, 512, 131072, 1, 0,
          kDriveFirmwareListed | kDriveTemperatureRead | kDriveTempLimitsRead | kDriveHealthRead |
              kDriveEnduranceRead | kCapsAll | kDriveListed,
          kTcgOpal2, 75, 80, 5, 0, 10, 7, 41, "SSDCare Demo SATA SSD 256GB", "SCD10001", "DEMO0001SSD", u"", 1, 7,
          kSiloType0100 | kSiloType0104}},
        {"SATA hard disk, listed, SMART threshold exceeded",
         "Flavour=SataHdd\nModel=SSDCare Demo HDD 1TB\nSerial=DEMOHDD0001\nFirmware=HD01\nCapacityBytes=134217728\n"
         "Rpm=5400\nAttr05=5,5,10,100,0033\nTemperature=38\nMaxOperatingTemp=60\nMinOperatingTemp=5\nSecurity=0\n",
         // Any revision meets the catch-all firmware entry (2); listed rotating drives carry 0x1 anyway.
         {0, 512, 262144, 1, 2,
          kDriveFirmwareListed | kDriveTemperatureRead | kDriveTempLimitsRead | kDriveHealthRead | kDriveRotating, 0,
          60, 65, 5, 0, 1, 255, 38, "SSDCare Demo HDD 1TB", "HD01", "DEMOHDD0001", u"", 5400, 0, 0}},
        {"SSD behind a USB bridge, listed with TRIM and scan only",
         "Flavour=UsbBridgeSsd\nModel=SSDCare S100 SATA SSD 128GB\nSerial=DEMOUSB0001\nFirmware=SC100B2\n"
         "CapacityBytes=67108864\nUsbVid=0BDA\nUsbPid=9210\nVendor=Acme\nProduct=USB3 Bridge\nAttrAD=80,80,0,0\n"
         "Temperature=30\nMaxOperatingTemp=70\nMinOperatingTemp=0\nIeee1667=1\n"
         "Ieee1667Silos=probe,authentication,password,0103\n",
         // Without PercentageUsed the drive reports 100 - 80 (ADh) as used; all of it through SAT.
         {0, 512, 131072, 1, 1,
          kDriveFirmwareListed | kDriveTemperatureRead | kDriveTempLimitsRead | kDriveHealthRead |
              kDriveEnduranceRead | kDriveBehindUsb | kDriveCanTrim | kDriveCanScan | kDriveListed,
          0, 70, 75, 0, -5, 1, 20, 30, "SSDCare S100 SATA SSD 128GB", "SC100B2", "DEMOUSB0001",
          u"Acme USB3 Bridge USB Device", 1, 20, kSiloType0100 | kSiloType0101 | kSiloType0102}},
        {"USB stick: removable, refused before any command",
         "Flavour=UsbStick\nModel=SSDCare Demo Stick\nCapacityBytes=33554432\nUsbVid=0781\nUsbPid=5567\n",
         {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", "", "", u"", 0, 0, 0}},
        {"NVMe drive: identity from INQUIRY",
         "Flavour=Nvme\nModel=SSDCare N1 NVMe SSD 512GB\nVendor=ACME\nSerial=NVME0001XYZ\nFirmware=NV10ABCD\n"
         "CapacityBytes=67108864\n",
         // INQUIRY as the platform translates it from Identify Controller:
         // vendor "NVMe" (not the property's vendor), 16 model characters,
         // 4 of the revision, the serial's first 8 in bytes 36-43.
         {0, 512, 131072, 0, 0, kDriveNvme | kDriveBrandUsb, 0, 0, 0, 0, 0, 0, 0, 0, "SSDCare N1 NVMe", "NV10",
          "NVME0001", u"NVMe SSDCare N1 NVMe", 0, 0, 0}},
    };
    return rows;
}

std::u16string FriendlyName(const _DRIVE_INFO& info) {
    char16_t field[kDriveFriendlyNameChars];
    std::memcpy(field, info.friendlyName, sizeof field);
    return std::u16string(field, std::char_traits<char16_t>::length(field));
}

void ExpectRecord(const _DRIVE_INFO& info, int diskNumber, const Expected& e) {
    EXPECT_EQ(info.diskNumber, diskNumber);
    EXPECT_EQ(info.bytesPerSector, e.bytesPerSector);
    EXPECT_EQ(info.sectorCount, e.sectors);
    EXPECT_EQ(info.listIndex, e.listIndex);
    EXPECT_EQ(info.firmwareEntry, e.firmwareEntry);
    EXPECT_EQ(info.sanitizeStatusResult, 0);
    EXPECT_EQ(info.flags, e.flags) << std::hex << "flags " << info.flags << " expected " << e.flags;
    EXPECT_EQ(info.ieee1667Silos, e.silos);
    EXPECT_EQ(info.tcgLevel, e.tcgLevel);
    EXPECT_EQ(info.maxOperatingTemp, e.maxOperating);
    EXPECT_EQ(info.overTempLimit, e.overLimit);
    EXPECT_EQ(info.minOperatingTemp, e.minOperating);
    EXPECT_EQ(info.underTempLimit, e.underLimit);
    EXPECT_EQ(info.loggingInterval, e.interval);
    EXPECT_EQ(info.health, e.health);
    EXPECT_EQ(info.temperature, e.temperature);
    EXPECT_STREQ(info.model, e.model.c_str());
    EXPECT_STREQ(info.firmware, e.firmware.c_str());
    EXPECT_STREQ(info.serial, e.serial.c_str());
    EXPECT_EQ(FriendlyName(info), e.friendlyName);
    EXPECT_EQ(info.endurance, e.endurance);
    EXPECT_EQ(IdentifyWord(info, 217), e.rotationWord);

    if (e.rotationWord != 0) {
        // The IDENTIFY data is the drive's own: its capacity words agree with the length.
        uint64_t lba48 = 0;
        for (int w = 3; w >= 0; --w) lba48 = lba48 << 16 | IdentifyWord(info, 100 + w);
        EXPECT_EQ(lba48, e.sectors);
    } else {
        EXPECT_TRUE(std::all_of(std::begin(info.identify), std::end(info.identify), [](uint8_t b) { return b == 0; }));
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&info);
    for (std::size_t at : {4, 5, 6, 7, 12, 13, 14, 15, 659, 1183}) EXPECT_EQ(bytes[at], 0) << "reserved byte " << at;
}

class DriveRecordOfEachFlavour : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> sections;
        for (const auto& row : Flavours()) sections.push_back(row.keys);
        root.WriteDrives(sections);
    }
    VirtualDriveRoot root;
};

TEST_F(DriveRecordOfEachFlavour, HoldsWhatTheDriveReports) {
    for (std::size_t n = 0; n < Flavours().size(); ++n) {
        const Flavour& row = Flavours()[n];
        SCOPED_TRACE(row.name);
        CDriveAccess access;
        _DRIVE_INFO info;
        std::memset(&info, 0xCC, sizeof info);  // the call must fill every byte
        EXPECT_EQ(GetDriveInfo(access, static_cast<int>(n), info), row.expected.result);
        ExpectRecord(info, static_cast<int>(n), row.expected);
        EXPECT_FALSE(access.driveHandle.IsOpen()) << "the accessor's handle is left alone";
    }
}

TEST_F(DriveRecordOfEachFlavour, AsksOnlyWhatEachKindOfDriveAnswers) {
    for (int n : {0, 3}) {
        CDriveAccess access;
        _DRIVE_INFO info;
        GetDriveInfo(access, n, info);
    }
    // A SATA drive is never taken for NVMe: no INQUIRY, no SCSI command but
    // SECURITY PROTOCOL IN/OUT, which carry its trusted commands.
    for (const auto& line : root.CommandLog(0)) {
        if (line.rfind("SCSI", 0) != 0) continue;
        EXPECT_TRUE(line.rfind("SCSI cdb=A2", 0) == 0 || line.rfind("SCSI cdb=B5", 0) == 0) << line;
    }
    EXPECT_FALSE(root.CommandLog(0).empty());
    // A removable disk is refused before anything is sent.
    EXPECT_TRUE(root.CommandLog(3).empty());
}

// Endurance and silos come from the drive's own answers: the eight Device
// Statistics pages through SMART READ LOG and the IEEE 1667 probe, on the
// direct path (row 0) and through the USB bridge (row 2).
TEST_F(DriveRecordOfEachFlavour, EnduranceAndSilosAreAskedOfTheDrive) {
    for (int n : {0, 2}) {
        SCOPED_TRACE(Flavours()[n].name);
        CDriveAccess access;
        _DRIVE_INFO info;
        ASSERT_EQ(GetDriveInfo(access, n, info), 0);
        const auto log = root.CommandLog(n);
        auto received = [&](const std::string& what) {
            return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(what) != l.npos; });
        };
        EXPECT_TRUE(received("cmd=B0 fea=00D5 cnt=0008 lba=000000C24F04 dev=A0 -> sts=50"))
            << "SMART READ LOG of log 04h, 8 pages";
        EXPECT_TRUE(received("cmd=5E fea=00EE")) << "probe sent";
        EXPECT_TRUE(received("cmd=5C fea=00EE cnt=0002")) << "two blocks of the answer read";
    }
}

TEST_F(DriveRecordOfEachFlavour, MissingDiskIsOpenFailure) {
    CDriveAccess access;
    _DRIVE_INFO info;
    EXPECT_EQ(GetDriveInfo(access, static_cast<int>(Flavours().size()) + 3, info), 5);
}

}  // namespace
}  // namespace care::test
