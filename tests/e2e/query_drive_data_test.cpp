// Query requests through carelink against a running careagent on virtual
// drives: each answer equals what the drive itself holds, read past the
// service on the same drive, or the values its list gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "agent/command/sct_temp_history.h"
#include "common/drive_info_reply.h"
#include "query_fixture.h"

namespace care::test {
namespace {

class QueryDriveData : public QueryService {};

TEST_F(QueryDriveData, DriveInfoForEveryDiskNumber) {
    for (int drive = -1; drive <= 32; ++drive) {
        SCOPED_TRACE(drive);
        _DRIVE_INFO_REPLY reply;
        std::memset(&reply, 0xA5, sizeof reply);
        const int rc = SSDSVCGetDriveInfo(drive, &reply);
        if (drive != kSsd && drive != kHdd) {
            EXPECT_EQ(rc, 5) << "no drive there: the drive layer's open failure";
            continue;
        }
        ASSERT_EQ(rc, 0);
        const _DRIVE_INFO& info = reply.info;
        EXPECT_EQ(info.diskNumber, drive);
        EXPECT_EQ(info.bytesPerSector, 512u);
        EXPECT_EQ(info.sectorCount, kDriveBytes / 512);
        EXPECT_NE(info.listIndex, 0) << "both models are on the shipped list";
        EXPECT_TRUE(info.flags & kDriveListed || drive == kHdd);
        EXPECT_EQ(reply.volumeCount, 0);
        EXPECT_EQ(std::memcmp(info.identify, RawIdentify(drive).data(), 512), 0);
        if (drive == kSsd) {
            EXPECT_STREQ(info.model, kSsdModel);
            EXPECT_STREQ(info.serial, kSsdSerial);
            EXPECT_STREQ(info.firmware, "QF10R001");
            EXPECT_FALSE(info.flags & kDriveRotating);
            EXPECT_TRUE(info.flags & kDriveTemperatureRead);
            EXPECT_EQ(info.temperature, kSsdTemperature);
            EXPECT_TRUE(info.flags & kDriveTempLimitsRead);
            EXPECT_EQ(info.maxOperatingTemp, 68);
            EXPECT_EQ(info.minOperatingTemp, 2);
            EXPECT_EQ(info.loggingInterval, 10);
        } else {
            EXPECT_STREQ(info.model, kHddModel);
            EXPECT_TRUE(info.flags & kDriveRotating);
            EXPECT_EQ(info.temperature, kHddTemperature);
        }
    }
}

TEST_F(QueryDriveData, IdentifySmartAndSctStatusEqualTheDrive) {
    for (int drive : {kSsd, kHdd}) {
        SCOPED_TRACE(drive);
        std::array<uint8_t, 512> identify{};
        ASSERT_EQ(SSDSVCGetIdentify(drive, identify.data()), 0);
        EXPECT_EQ(std::vector<uint8_t>(identify.begin(), identify.end()), RawIdentify(drive));

        for (uint8_t feature : {uint8_t{0xD0}, uint8_t{0xD1}}) {
            std::array<uint8_t, 512> smart{};
            ASSERT_EQ(SSDSVCGetSMART(drive, smart.data(), 512, feature, 0), 0) << int(feature);
            EXPECT_EQ(std::vector<uint8_t>(smart.begin(), smart.end()), RawSmartRead(drive, feature, 0))
                << int(feature);
        }

        std::array<uint8_t, 512> sct{};
        ASSERT_EQ(SSDSVCReadLogExt(drive, sct.data()), 0);
        EXPECT_EQ(std::vector<uint8_t>(sct.begin(), sct.end()), RawSctStatus(drive));
        EXPECT_EQ(int8_t(sct[200]), drive == kSsd ? kSsdTemperature : kHddTemperature);
    }

    // The thresholds carry the list's values: attribute 05h threshold 10.
    std::array<uint8_t, 512> thresholds{};
    ASSERT_EQ(SSDSVCGetSMART(kSsd, thresholds.data(), 512, 0xD1, 0), 0);
    bool found = false;
    for (int i = 0; i < 30; ++i) {
        const uint8_t* entry = thresholds.data() + 2 + 12 * i;
        if (entry[0] == 0x05) found = entry[1] == 10;
    }
    EXPECT_TRUE(found);
}

TEST_F(QueryDriveData, SmartOnAnAbsentDriveGivesTheOpenFailure) {
    std::array<uint8_t, 512> data{};
    EXPECT_EQ(SSDSVCGetSMART(7, data.data(), 512, 0xD0, 0), 5);
    EXPECT_EQ(SSDSVCGetIdentify(31, data.data()), 5);
    EXPECT_EQ(SSDSVCGetIdentify(-3, data.data()), 5);
}

TEST_F(QueryDriveData, TemperatureAndHistoryAreTheListValues) {
    int temperature = -1;
    ASSERT_EQ(SSDSVCGetTemperature(kSsd, &temperature), 0);
    EXPECT_EQ(temperature, kSsdTemperature);
    ASSERT_EQ(SSDSVCGetTemperature(kHdd, &temperature), 0);
    EXPECT_EQ(temperature, kHddTemperature);

    _SCT_TEMP_HISTORY history{};
    ASSERT_EQ(SSDSVCGetTempHistory(kSsd, &history), 0);
    EXPECT_EQ(history.loggingInterval, 10);
    EXPECT_EQ(history.maxOperatingLimit, 68);
    EXPECT_EQ(history.minOperatingLimit, 2);
    // The newest entries, oldest first, end at the newest index.
    const std::vector<int> expected = {30, 31, 33, 35, 38, 41};
    ASSERT_GE(history.newestIndex, expected.size() - 1);
    std::vector<int> newest;
    for (std::size_t i = 0; i < expected.size(); ++i)
        newest.push_back(history.entries[history.newestIndex + 1 - expected.size() + i]);
    EXPECT_EQ(newest, expected);
}

TEST_F(QueryDriveData, DeviceLogInTwoSteps) {
    // A host-specific log (16 pages) filled past the service.
    std::vector<uint8_t> pattern(16 * 512);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + i / 512);
    ASSERT_TRUE(RawSmartWriteLog(kSsd, 0x80, pattern));

    int length = 0;
    ASSERT_EQ(SSDSVCGetLog(kSsd, 0x80, &length, nullptr), 0);
    ASSERT_EQ(length, 16 * 512);
    std::vector<uint8_t> log(static_cast<std::size_t>(length));
    ASSERT_EQ(SSDSVCGetLog(kSsd, 0x80, &length, log.data()), 0);
    EXPECT_EQ(log, pattern);

    // The self-test log, one page, as the drive gives it.
    length = 0;
    ASSERT_EQ(SSDSVCGetLog(kSsd, 0x06, &length, nullptr), 0);
    ASSERT_EQ(length, 512);
    log.assign(512, 0);
    ASSERT_EQ(SSDSVCGetLog(kSsd, 0x06, &length, log.data()), 0);
    EXPECT_EQ(log, RawSmartRead(kSsd, 0xD5, 0x06));
}

TEST_F(QueryDriveData, DeviceLogRefusals) {
    // A log the directory lists with 0 pages, an address past the directory,
    // and a buffer shorter than the log.
    int length = 0;
    EXPECT_EQ(SSDSVCGetLog(kSsd, 0x02, &length, nullptr), 255);
    EXPECT_EQ(SSDSVCGetLog(kSsd, 0x100, &length, nullptr), 255);
    EXPECT_EQ(SSDSVCGetLog(kSsd, 0xFFFF, &length, nullptr), 255);
    length = 1024;
    std::vector<uint8_t> small(1024);
    EXPECT_EQ(SSDSVCGetLog(kSsd, 0x80, &length, small.data()), 255);

    // The refusal still tells the length needed.
    auto record = RawRecord(25, 22 + 1024);
    Put<int32_t>(record, 12, kSsd);
    Put<uint16_t>(record, 16, 0x80);
    Put<int32_t>(record, 18, 1024);
    EXPECT_EQ(ExchangeRaw(record), 255);
    EXPECT_EQ(Get<int32_t>(record, 18), 16 * 512);
}

// The service keeps the drives it found from one request to the next: a
// drive whose listing changed answers as it is listed now, and a number
// whose drive was replaced answers for the new one, at the first request
// after each change.
TEST_F(QueryDriveData, EveryRequestSeesTheDrivesAsListedNow) {
    const auto replace = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    std::string changed = replace(kQueryDrives, "Serial=QSSD0000000000000042", "Serial=QSSD0000000000000077");
    changed = replace(changed, "Temperature=41\n", "Temperature=45\n");
    changed = changed.substr(0, changed.find("[Drive1]")) +
              "[Drive2]\nFlavour=Nvme\nModel=SSDCare N1 NVMe\nSerial=QNVM0002\nCapacityBytes=33554432\nImage=nvme.img\n";

    struct Expected {
        const char* serial;
        int32_t temperature;
    };
    struct Step {
        const char* what;
        std::string list;
        Expected drive0, drive1;
    };
    const Step steps[] = {
        {"as first listed", kQueryDrives, {kSsdSerial, kSsdTemperature}, {"QHDD0001", kHddTemperature}},
        {"drive 0 changed, the disk replaced by an NVMe drive", changed,
         {"QSSD0000000000000077", 45}, {"QNVM0002", 0}},
        {"as first listed again", kQueryDrives, {kSsdSerial, kSsdTemperature}, {"QHDD0001", kHddTemperature}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        std::ofstream(platform::VirtualDriveListPath(), std::ios::trunc) << s.list;
        for (const auto& [drive, expected] : {std::pair{0, s.drive0}, std::pair{1, s.drive1}}) {
            _DRIVE_INFO_REPLY reply{};
            ASSERT_EQ(SSDSVCGetDriveInfo(drive, &reply), 0) << drive;
            EXPECT_STREQ(reply.info.serial, expected.serial) << drive;
            if (expected.temperature != 0) {
                EXPECT_EQ(reply.info.temperature, expected.temperature) << drive;
            }
        }
        _DRIVE_INFO_REPLY reply{};
        EXPECT_EQ(SSDSVCGetDriveInfo(2, &reply), 5) << "no third drive";
    }
}

}  // namespace
}  // namespace care::test
