// How the record follows what a drive answers: capacity from READ CAPACITY
// when the length query says 0, a failing IDENTIFY, probes that fail without
// failing the call, the sanitize freeze, IEEE 1667 silos, blank-led models
// and the maker's USB hard disks. Real virtual drives, some seen through a
// device that alters one answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/volumes/device_path.h"
#include "agent/command/ata_request.h"
#include "agent/command/derived_data.h"
#include "common/md5_text.h"
#include "drive_info_fixture.h"
#include "forwarding_device.h"

namespace care::test {
namespace {

using Bytes = std::vector<uint8_t>;

// What the altering device changes; everything else reaches the drive.
struct Alterations {
    std::optional<uint64_t> length;                 // answer to the length query
    bool scsiFails = false;                         // plain SCSI commands are not carried
    std::function<void(std::span<uint8_t>)> identify;  // edits IDENTIFY data on its way back
    std::optional<Bytes> ieee1667Answer;            // the drive speaks IEEE 1667 with this probe answer
};

class AlteredDrive final : public ForwardingDevice {
public:
    AlteredDrive(std::unique_ptr<platform::StorageDevice> inner, Alterations a)
        : ForwardingDevice(std::move(inner)), a_(std::move(a)) {}

    platform::PassThroughResult AtaPassThroughDirect(platform::AtaPassThrough& req) override {
        const uint8_t command = req.current[kRegCommand], feature = req.current[kRegFeatures];
        if (a_.ieee1667Answer && feature == 0xEE && (command == 0x5C || command == 0x5E)) {
            if (command == 0x5C)
                std::copy_n(a_.ieee1667Answer->begin(), std::min(a_.ieee1667Answer->size(), req.data.size()),
                            req.data.begin());
            req.current = {0, 0, 0, 0, 0, 0, 0x50, 0};
            return platform::PassThroughResult::Of(platform::PassThroughKind::Answered);
        }
        const auto ok = Inner().AtaPassThroughDirect(req);
        if (ok && command == 0xEC && a_.identify) a_.identify(req.data.first(512));
        return ok;
    }
    platform::PassThroughResult ScsiPassThroughDirect(platform::ScsiPassThrough& req) override {
        const bool passThrough = req.cdb[0] == 0xA1 || req.cdb[0] == 0x85;
        if (!passThrough && a_.scsiFails) return platform::PassThroughResult::Of(platform::PassThroughKind::Failed);
        const uint8_t command = req.cdb[0] == 0xA1 ? req.cdb[9] : req.cdb[14];
        const auto ok = Inner().ScsiPassThroughDirect(req);
        if (ok && passThrough && command == 0xEC && a_.identify && req.data.size() >= 512)
            a_.identify(req.data.first(512));
        return ok;
    }
    std::optional<uint64_t> GetLength() override { return a_.length ? a_.length : Inner().GetLength(); }

private:
    Alterations a_;
};

DriveEnvironment Altered(Alterations a, DriveListFile list = DefaultDriveListFile()) {
    return DriveEnvironment{[a](std::string_view path) -> std::unique_ptr<platform::StorageDevice> {
                                auto inner = platform::OpenStorage(path);
                                if (!inner) return nullptr;
                                return std::make_unique<AlteredDrive>(std::move(inner), a);
                            },
                            std::move(list), nullptr};
}

// Writes an ATA string field (two characters per word, first in the high byte).
void PutAtaString(std::span<uint8_t> identify, std::size_t offset, std::string text, std::size_t chars) {
    text.resize(chars, ' ');
    for (std::size_t i = 0; i < chars; ++i) identify[offset + (i ^ 1)] = static_cast<uint8_t>(text[i]);
}

void SetWord(std::span<uint8_t> identify, int word, uint16_t value) {
    identify[2 * word] = static_cast<uint8_t>(value);
    identify[2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

bool Received(const std::vector<std::string>& log, const std::string& what) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(what) != std::string::npos; });
}

constexpr char kListedSsd[] = "Flavour=SataSsd\nModel=SSDCare Demo SATA SSD 256GB\nFirmware=SCD10001\nCapacityBytes=67108864\n";

class DriveAnswers : public ::testing::Test {
protected:
    _DRIVE_INFO Describe(int disk, const DriveEnvironment& environment, int expectedResult = 0) {
        CDriveAccess access(environment);
        _DRIVE_INFO info;
        EXPECT_EQ(GetDriveInfo(access, disk, info, environment), expectedResult);
        return info;
    }
    VirtualDriveRoot root;
};

TEST_F(DriveAnswers, ZeroLengthTakesTheCapacityFromReadCapacity) {
    root.WriteDrives({std::string(kListedSsd) + "SectorSize=4096\n"});
    Alterations zeroLength;
    zeroLength.length = 0;
    const _DRIVE_INFO info = Describe(0, Altered(zeroLength));
    EXPECT_EQ(info.sectorCount, 16384u);
    EXPECT_EQ(info.bytesPerSector, 4096u);
    EXPECT_TRUE(Received(root.CommandLog(0), "SCSI cdb=9E10"));

    // A disk that answers neither keeps 0 sectors and is described all the same.
    zeroLength.scsiFails = true;
    const _DRIVE_INFO none = Describe(0, Altered(zeroLength));
    EXPECT_EQ(none.sectorCount, 0u);
    EXPECT_STREQ(none.model, "SSDCare Demo SATA SSD 256GB");
    EXPECT_EQ(none.listIndex, 1);
}

TEST_F(DriveAnswers, FailingIdentifyEndsTheCallWithItsCode) {
    root.WriteDrives({std::string(kListedSsd) + "FailCommand=EC\n",
                      std::string(kListedSsd) + "FailCommand=EC\nFailMode=transport\n"});
    const _DRIVE_INFO refused = Describe(0, DefaultDriveEnvironment(), 4);
    EXPECT_EQ(refused.sectorCount, 131072u) << "what was learned before stays";
    EXPECT_STREQ(refused.model, "");
    EXPECT_EQ(refused.flags, 0u);
    Describe(1, DefaultDriveEnvironment(), 7);  // the pass-through request itself failed
}

TEST_F(DriveAnswers, FailingProbesOnlyClearTheirFlags) {
    struct Row {
        const char* name;
        const char* fault;
        uint32_t present, absent;
    };
    const Row rows[] = {
        {"SMART refused: no history, no health", "FailCommand=B0\n", kDriveTemperatureRead,
         kDriveTempLimitsRead | kDriveHealthRead},
        {"READ LOG EXT lost: temperature through the SMART log", "FailCommand=2F\nFailMode=transport\n",
         kDriveTemperatureRead | kDriveTempLimitsRead | kDriveHealthRead, 0},
        {"history limits unknown (80h)", "MinOperatingTemp=-128\n", kDriveTemperatureRead | kDriveHealthRead,
         kDriveTempLimitsRead},
        {"temperature unknown (80h) everywhere", "Temperature=-128\nMinTemp=-128\nMaxTemp=-128\n",
         kDriveTempLimitsRead | kDriveHealthRead, kDriveTemperatureRead},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        root.WriteDrives({std::string(kListedSsd) + row.fault});
        const _DRIVE_INFO info = Describe(0, DefaultDriveEnvironment());
        EXPECT_EQ(info.flags & row.present, row.present) << std::hex << info.flags;
        EXPECT_EQ(info.flags & row.absent, 0u) << std::hex << info.flags;
        EXPECT_EQ(info.flags & kDriveListed, kDriveListed);
        if (!(row.present & kDriveTempLimitsRead)) {
            EXPECT_EQ(info.maxOperatingTemp, 0);
        }
        if (!(row.present & kDriveTemperatureRead)) {
            EXPECT_EQ(info.temperature, 0);
        }
    }
}

TEST_F(DriveAnswers, SanitizeFreezeShowsInTheRecord) {
    root.WriteDrives({kListedSsd});
    EXPECT_EQ(Describe(0, DefaultDriveEnvironment()).flags & kDriveSanitizeFrozen, 0u);

    CDriveAccess access;
    ASSERT_EQ(access.driveHandle.Open(true, 0), 0);
    // SANITIZE FREEZE LOCK EXT with its key "FrzL" (46724C6Bh) in the LBA.
    _ATA_REQUEST freeze = MakeAtaRequest({0x20, 0, 0x6B, 0x4C, 0x72, 0x40, 0xB4}, kDataNone, nullptr, 0, 10, kSatNoData);
    freeze.command48Bit = 1;
    freeze.previousTaskFile[kRegLbaLow] = 0x46;
    ASSERT_EQ(access.driveHandle.AtaPassThrough(freeze), 0);
    access.driveHandle.Close();

    const _DRIVE_INFO frozen = Describe(0, DefaultDriveEnvironment());
    EXPECT_EQ(frozen.flags & kDriveSanitizeFrozen, kDriveSanitizeFrozen);
    EXPECT_EQ(frozen.sanitizeStatusResult, 0);
}

TEST_F(DriveAnswers, Ieee1667SilosOfADriveThatAnnouncesThem) {
    root.WriteDrives({kListedSsd});
    Bytes answer(1024, 0);
    answer[7] = 1;
    answer[13] = 72;  // two descriptors
    answer[42 + 2] = 0x01;
    answer[78 + 2] = 0x01, answer[78 + 3] = 0x04;
    Alterations silent;
    silent.ieee1667Answer = answer;
    Alterations announce = silent;
    announce.identify = [](std::span<uint8_t> id) { id[2 * 69] |= 0x80; };
    EXPECT_EQ(Describe(0, Altered(announce)).ieee1667Silos, kSiloType0100 | kSiloType0104);

    // Without word 69 bit 7 the drive is not probed.
    root.ClearCommandLog(0);
    EXPECT_EQ(Describe(0, Altered(silent)).ieee1667Silos, 0);
    EXPECT_FALSE(Received(root.CommandLog(0), "cmd=5E"));
}

TEST_F(DriveAnswers, BlankLedModelIsStoredTrimmedAndLookedUpWhole) {
    root.WriteDrives({kListedSsd});
    const std::string model = "  SSDCare Demo SATA SSD 256GB";
    Alterations blankLed;
    blankLed.identify = [model](std::span<uint8_t> id) { PutAtaString(id, 54, model, 40); };

    const _DRIVE_INFO shipped = Describe(0, Altered(blankLed));
    EXPECT_STREQ(shipped.model, "SSDCare Demo SATA SSD 256GB");
    EXPECT_EQ(shipped.listIndex, 0) << "the shipped list digests the model without the blanks";

    std::string padded = model;
    padded.resize(40, ' ');
    const auto list = root.WriteDriveList("blank.ini", "0TypeMax=0\n0=" + Md5HexUpper(padded) + "\n");
    EXPECT_EQ(Describe(0, Altered(blankLed, list)).listIndex, 1);
}

TEST_F(DriveAnswers, BrandUsbHardDiskIsLookedUpByItsModelPrefix) {
    root.WriteDrives({"Flavour=UsbBridgeSsd\nUsbVid=5CC0\nUsbPid=2001\nModel=SSDCare Desk HDD 4TB\n"});
    Alterations rotating;
    rotating.identify = [](std::span<uint8_t> id) { SetWord(id, 217, 7200); };
    std::string prefix = "SSDCare De";  // the first 10 characters, padded to 40
    prefix.resize(40, ' ');
    const auto list = root.WriteDriveList(
        "brand.ini", "UseUSB=1\nUSBConfig=1\nMOVARIDef=2\n6000TypeMax=6000\n6000=" + Md5HexUpper(prefix) + "\n");
    const _DRIVE_INFO info = Describe(0, Altered(rotating, list));
    EXPECT_EQ(info.listIndex, 1);
    EXPECT_EQ(info.flags & ~(kDriveTemperatureRead | kDriveTempLimitsRead),
              kDriveRotating | kDriveBehindUsb | kDriveBrandUsb | kDriveBrandUsbServed | kDriveCapsFromBrandUsb |
                  kDriveCanScan | kDriveFirmwareListed | kDriveHealthRead)
        << std::hex << info.flags;
    EXPECT_EQ(info.health, 0) << "SMART status: good";
}

}  // namespace
}  // namespace care::test
