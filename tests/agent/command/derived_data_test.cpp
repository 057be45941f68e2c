// Health, temperature and security facts: the readers over captured answers
// (tables of the formulas and offsets, walks kept inside their buffer), and
// the routines over a drive that answers from such blobs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "agent/command/derived_data.h"
#include "agent/command/drive_health.h"
#include "agent/command/drive_temperature.h"
#include "agent/command/ata_trusted.h"
#include "agent/command/security_discovery.h"
#include "fake_device.h"

namespace care::test {
namespace {

using Bytes = std::vector<uint8_t>;

void PutBe16(Bytes& d, std::size_t at, uint16_t v) {
    d[at] = static_cast<uint8_t>(v >> 8);
    d[at + 1] = static_cast<uint8_t>(v);
}
void PutBe32(Bytes& d, std::size_t at, uint32_t v) {
    PutBe16(d, at, static_cast<uint16_t>(v >> 16));
    PutBe16(d, at + 2, static_cast<uint16_t>(v));
}

// A SMART READ DATA block with the given (id, current, raw byte 0) entries.
Bytes SmartData(std::initializer_list<std::array<uint8_t, 3>> attributes) {
    Bytes d(512, 0);
    std::size_t at = 2;
    for (const auto& a : attributes) {
        d[at] = a[0];
        d[at + 3] = a[1];
        d[at + 4] = a[1];
        d[at + 5] = a[2];
        at += 12;
    }
    return d;
}

// A log directory listing `pages` pages of each given log.
Bytes Directory(std::initializer_list<std::pair<uint8_t, uint16_t>> logs) {
    Bytes d(512, 0);
    d[0] = 1;
    for (auto [log, pages] : logs) {
        d[2 * log] = static_cast<uint8_t>(pages);
        d[2 * log + 1] = static_cast<uint8_t>(pages >> 8);
    }
    return d;
}

// Eight Device Statistics pages; page 7 says `percentage` used.
Bytes Statistics(uint8_t percentage) {
    Bytes d(8 * 512, 0);
    for (int p = 0; p < 8; ++p) {
        d[p * 512] = 1;
        d[p * 512 + 2] = static_cast<uint8_t>(p);
    }
    d[7 * 512 + 8] = percentage;
    return d;
}

// ---- the readers ----

TEST(LifeValue, FromTheWearAttribute) {
    struct Row {
        uint8_t current;
        std::optional<int32_t> life;
    };
    const Row rows[] = {{100, 213}, {200, 0}, {80, 255}, {199, 2}, {150, 106}, {0, 255}, {201, std::nullopt},
                        {255, std::nullopt}};
    for (const Row& row : rows) EXPECT_EQ(LifeValueFromWear(row.current), row.life) << int{row.current};
}

TEST(LifeValue, AttributeScanReadsOnlyTheThirtyEntries) {
    auto d = SmartData({{0x05, 100, 0}, {0xAD, 97, 0}, {0xA7, 100, 3}});
    auto found = ScanLifeAttributes(d, true);
    EXPECT_EQ(found.failingRaw, 3);
    EXPECT_EQ(found.wearCurrent, 97);
    EXPECT_FALSE(ScanLifeAttributes(d, false).wearCurrent) << "ADh counts for solid-state drives only";

    // An entry past the thirtieth (byte 362 on) is vendor data, not an attribute.
    Bytes late(512, 0);
    late[2 + 30 * 12] = 0xAD;
    late[2 + 30 * 12 + 3] = 50;
    EXPECT_FALSE(ScanLifeAttributes(late, true).wearCurrent);
    // A short block is read as far as it goes.
    EXPECT_EQ(ScanLifeAttributes(std::span(d).first(26), true).wearCurrent, 97);
    EXPECT_FALSE(ScanLifeAttributes(std::span(d).first(25), true).wearCurrent);
}

TEST(Endurance, PercentageUsedFromPageSeven) {
    struct Row {
        const char* name;
        Bytes log;
        std::optional<uint8_t> percentage;
    };
    Bytes offsetHeader = Statistics(0);
    std::fill_n(offsetHeader.begin() + 7 * 512, 512, 0);
    offsetHeader[7 * 512 + 16] = 1;  // header at byte 16 of the page
    offsetHeader[7 * 512 + 18] = 7;
    offsetHeader[7 * 512 + 24] = 44;
    Bytes noHeader(8 * 512, 0);  // no header: the page number is byte 101
    noHeader[7 * 512 + 101] = 7;
    noHeader[7 * 512 + 8] = 9;
    Bytes sevenPages = Statistics(12);
    sevenPages.resize(7 * 512);
    Bytes wrongPage = Statistics(30);
    wrongPage[7 * 512 + 2] = 6;
    const Row rows[] = {
        {"header at the page start", Statistics(12), 12},
        {"header further in the page", offsetHeader, 44},
        {"no header anywhere", noHeader, 9},
        {"page 7 names another page", wrongPage, std::nullopt},
        {"fewer than eight pages", sevenPages, std::nullopt},
        {"empty", Bytes{}, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(FindPercentageUsed(row.log), row.percentage) << row.name;
}

TEST(LogDirectory, PagesOfALog) {
    auto d = Directory({{kLogDeviceStatistics, 8}, {kLogSctStatus, 1}, {0xFF, 0x1234}});
    EXPECT_EQ(LogDirectoryPages(d, kLogDeviceStatistics), 8);
    EXPECT_EQ(LogDirectoryPages(d, kLogSctStatus), 1);
    EXPECT_EQ(LogDirectoryPages(d, 0xFF), 0x1234);
    EXPECT_EQ(LogDirectoryPages(std::span(d).first(9), kLogDeviceStatistics), 0) << "entry cut short";
}

TEST(SctStatus, TemperatureAtByte200) {
    Bytes s(512, 0);
    s[200] = 0xF6;
    EXPECT_EQ(SctStatusTemperature(s), -10);
    s[200] = 0x80;
    EXPECT_EQ(SctStatusTemperature(s), std::nullopt);
    EXPECT_EQ(SctStatusTemperature(std::span(s).first(200)), std::nullopt);
}

TEST(SctHistory, TableOffsets) {
    Bytes t(512, 0);
    t[0] = 2;                  // format version
    t[2] = 1;                  // sampling period
    t[4] = 0x34, t[5] = 0x12;  // logging interval
    t[6] = 70, t[7] = 75, t[8] = 0, t[9] = 0xFB;
    t[30] = 128;  // entries
    t[32] = 3;    // newest
    t[34] = 0x80, t[35] = 25, t[511] = 0xE2;
    _SCT_TEMP_HISTORY h;
    std::memcpy(&h, t.data(), sizeof h);
    EXPECT_EQ(h.formatVersion, 2);
    EXPECT_EQ(h.samplingPeriod, 1);
    EXPECT_EQ(h.loggingInterval, 0x1234);
    EXPECT_EQ(h.maxOperatingLimit, 70);
    EXPECT_EQ(h.overTemperatureLimit, 75);
    EXPECT_EQ(h.minOperatingLimit, 0);
    EXPECT_EQ(h.underTemperatureLimit, -5);
    EXPECT_EQ(h.entryCount, 128);
    EXPECT_EQ(h.newestIndex, 3);
    EXPECT_EQ(static_cast<uint8_t>(h.entries[0]), kNoTemperature);
    EXPECT_EQ(h.entries[1], 25);
    EXPECT_EQ(h.entries[477], -30);

    EXPECT_TRUE(SctHistoryLimitsValid(h));
    for (std::size_t at = 6; at <= 9; ++at) {
        Bytes bad = t;
        bad[at] = 0x80;
        _SCT_TEMP_HISTORY b;
        std::memcpy(&b, bad.data(), sizeof b);
        EXPECT_FALSE(SctHistoryLimitsValid(b)) << "limit byte " << at;
    }
}

TEST(SctHistory, CommandSelectsTheTemperatureTable) {
    const auto block = SctTempHistoryCommand();
    Bytes expected(512, 0);
    expected[0] = 5;
    expected[2] = 1;
    expected[4] = 2;
    EXPECT_EQ(Bytes(block.begin(), block.end()), expected);
}

// An IEEE 1667 probe answer: status byte 7, length at 12-13, silos of 36 bytes from 42.
Bytes ProbeAnswer(uint8_t status, uint16_t length, std::initializer_list<uint32_t> silos, std::size_t size = 1024) {
    Bytes d(size, 0);
    d[7] = status;
    PutBe16(d, 12, length);
    std::size_t at = 42;
    for (uint32_t type : silos) {
        PutBe32(d, at, type);
        at += 36;
    }
    return d;
}

TEST(Ieee1667, SiloFlags) {
    struct Row {
        const char* name;
        Bytes answer;
        int32_t flags;
    };
    Bytes cutShort = ProbeAnswer(1, 36, {0x100});
    cutShort.resize(13);
    const Row rows[] = {
        {"probe silo", ProbeAnswer(1, 36, {0x100}), kSiloType0100},
        {"all four known types", ProbeAnswer(1, 4 * 36, {0x100, 0x101, 0x102, 0x104}),
         kSiloType0100 | kSiloType0101 | kSiloType0102 | kSiloType0104},
        {"unknown types are passed over", ProbeAnswer(1, 3 * 36, {0x103, 0x10100, 0x102}), kSiloType0102},
        {"length counts started descriptors", ProbeAnswer(1, 37, {0x100, 0x101}), kSiloType0100 | kSiloType0101},
        {"length short of a second descriptor", ProbeAnswer(1, 36, {0x100, 0x101}), kSiloType0100},
        {"status byte not 1", ProbeAnswer(0, 36, {0x100}), 0},
        {"length 0", ProbeAnswer(1, 0, {0x100}), 0},
        {"answer too short for its length field", cutShort, 0},
    };
    for (const Row& row : rows) EXPECT_EQ(ParseIeee1667Silos(row.answer), row.flags) << row.name;
}

TEST(Ieee1667, HostileLengthStaysInsideTheAnswer) {
    // 1024 bytes hold 27 whole descriptors; the length claims 1820. A silo type
    // in the 28th (cut off by the end) or beyond must not be read.
    Bytes memory = ProbeAnswer(1, 0xFFFF, {}, 1536);
    PutBe32(memory, 42 + 26 * 36, 0x101);  // last whole descriptor
    PutBe32(memory, 42 + 27 * 36, 0x102);  // starts at 1014, ends past 1024
    PutBe32(memory, 42 + 30 * 36, 0x104);  // wholly beyond
    EXPECT_EQ(ParseIeee1667Silos(std::span(memory).first(1024)), kSiloType0101);
}

// Level 0 discovery: 48-byte header, then features (code, version, length).
struct Feature {
    uint16_t code;
    uint8_t length;
};
Bytes Discovery(std::initializer_list<Feature> features, std::size_t size = 512) {
    Bytes d(size, 0);
    std::size_t at = 48;
    for (const Feature& f : features) {
        PutBe16(d, at, f.code);
        d[at + 2] = 0x10;
        d[at + 3] = f.length;
        at += f.length + 4u;
    }
    return d;
}

TEST(TcgDiscovery, OpalLevel) {
    struct Row {
        const char* name;
        Bytes discovery;
        int level;
    };
    const Row rows[] = {
        {"Opal 1 then Opal 2", Discovery({{0x0001, 12}, {0x0200, 12}, {0x0203, 16}}), kTcgOpal2},
        {"Opal 2 first", Discovery({{0x0203, 16}, {0x0200, 12}}), kTcgOpal2},
        {"only Opal 1", Discovery({{0x0001, 12}, {0x0002, 12}, {0x0200, 12}}), kTcgOpal1},
        {"neither", Discovery({{0x0001, 12}, {0x0002, 12}, {0x0303, 16}}), kTcgNone},
        {"code 0 ends the walk", Discovery({{0x0001, 12}, {0x0000, 12}, {0x0203, 16}}), kTcgNone},
        {"empty answer", Bytes(512, 0), kTcgNone},
        {"shorter than the header", Bytes(40, 0), kTcgNone},
    };
    for (const Row& row : rows) EXPECT_EQ(ParseTcgOpalLevel(row.discovery), row.level) << row.name;
}

TEST(TcgDiscovery, WalkStaysInsideTheAnswer) {
    // Maximal lengths run the walk to the end of the 512 bytes received; what
    // lies beyond (an Opal 2 feature) is not part of the answer.
    Bytes memory(1536, 0);
    std::size_t at = 48;
    while (at + 4 <= 512) {
        PutBe16(memory, at, 0x0001);
        memory[at + 3] = 0xFF;
        at += 0xFF + 4;
    }
    PutBe16(memory, at, 0x0203);
    EXPECT_GT(at + 4, 512u);
    EXPECT_EQ(ParseTcgOpalLevel(std::span(memory).first(512)), kTcgNone);
    // A header cut by the end is not read either.
    Bytes cut = Discovery({{0x0001, 0xFF}, {0x0001, 199}});  // next at 48 + 259 + 203 = 510
    PutBe16(cut, 510, 0x0203);
    EXPECT_EQ(ParseTcgOpalLevel(cut), kTcgNone);
}

// ---- the routines over a drive ----

// A directly attached drive that answers ATA commands from blobs keyed by
// (command, feature, LBA Low); anything else is aborted.
class ScriptedDrive : public ::testing::Test {
protected:
    using Key = std::tuple<uint8_t, uint8_t, uint8_t>;
    static constexpr uint8_t kSmart = 0xB0, kReadLogExt = 0x2F, kTrustedReceive = 0x5C, kTrustedSend = 0x5E;

    void SetUp() override {
        TestRoot();
        state->ataAnswer = [this](platform::AtaPassThrough& req, std::size_t call) {
            const auto& in = state->ata[call].current;
            const auto it = answers.find({in[kRegCommand], in[kRegFeatures], in[kRegLbaLow]});
            std::fill(req.data.begin(), req.data.end(), 0);
            if (it == answers.end()) {
                req.current[kRegStatus] = 0x51;  // ERR: aborted
                return;
            }
            std::copy_n(it->second.begin(), std::min(it->second.size(), req.data.size()), req.data.begin());
        };
        access = std::make_unique<CDriveAccess>(FakeEnvironment(state, 1));
        ASSERT_EQ(access->driveHandle.Open(true, 0), 0);
    }

    void Answer(uint8_t command, uint8_t feature, uint8_t lbaLow, Bytes data = {}) {
        answers[{command, feature, lbaLow}] = std::move(data);
    }
    bool Sent(uint8_t command, uint8_t feature, uint8_t lbaLow) const {
        return std::any_of(state->ata.begin(), state->ata.end(), [&](const AtaCall& c) {
            return c.current[kRegCommand] == command && c.current[kRegFeatures] == feature &&
                   c.current[kRegLbaLow] == lbaLow;
        });
    }

    std::shared_ptr<FakeDeviceState> state = std::make_shared<FakeDeviceState>();
    std::map<Key, Bytes> answers;
    std::unique_ptr<CDriveAccess> access;
};

TEST_F(ScriptedDrive, LifeValue) {
    struct Row {
        const char* name;
        Bytes smart;
        std::optional<Bytes> directory;  // none: the log directory read fails
        std::optional<Bytes> statistics;
        bool solidState;
        int32_t value;
        int result;
    };
    const Bytes noStatistics = Directory({});
    const Bytes withStatistics = Directory({{kLogDeviceStatistics, 8}});
    const Row rows[] = {
        {"ADh 100 without page 7", SmartData({{0xAD, 100, 0}}), noStatistics, {}, true, 213, 0},
        {"ADh 200", SmartData({{0xAD, 200, 0}}), noStatistics, {}, true, 0, 0},
        {"ADh 80", SmartData({{0xAD, 80, 0}}), noStatistics, {}, true, 255, 0},
        {"page 7 wins over ADh", SmartData({{0xAD, 100, 0}}), withStatistics, Statistics(12), true, 12, 0},
        {"log 04h listed but unreadable", SmartData({{0xAD, 100, 0}}), withStatistics, {}, true, 213, 4},
        {"directory unreadable", SmartData({{0xAD, 100, 0}}), std::nullopt, {}, true, 213, 4},
        {"ADh above 200: no value", SmartData({{0xAD, 201, 0}}), noStatistics, {}, true, -1, 255},
        // Without ADh the drive says nothing about its wear: unknown, not worn out.
        {"no ADh: no value", SmartData({{0x05, 100, 0}}), noStatistics, {}, true, -1, 255},
        {"rotating: ADh is not read", SmartData({{0xAD, 100, 0}}), noStatistics, {}, false, -1, 255},
        {"rotating with page 7", SmartData({}), withStatistics, Statistics(3), false, 3, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        answers.clear();
        Answer(kSmart, 0xD0, 0, row.smart);
        Answer(kSmart, 0xD1, 0, Bytes(512, 0));
        if (row.directory) Answer(kSmart, 0xD5, kLogDirectory, *row.directory);
        if (row.statistics) Answer(kSmart, 0xD5, kLogDeviceStatistics, *row.statistics);
        int32_t value = 99;
        EXPECT_EQ(GetLifeValue(*access, value, row.solidState), row.result);
        EXPECT_EQ(value, row.value);
    }
}

TEST_F(ScriptedDrive, FailingAttributeIsFinalWithoutReadingLogs) {
    Answer(kSmart, 0xD0, 0, SmartData({{0xAD, 100, 0}, {0xA7, 100, 1}}));
    Answer(kSmart, 0xD1, 0, Bytes(512, 0));
    Answer(kSmart, 0xD5, kLogDirectory, Directory({{kLogDeviceStatistics, 8}}));
    int32_t value = 0;
    EXPECT_EQ(GetLifeValue(*access, value, true), 0);
    EXPECT_EQ(value, kLifeFailing);
    EXPECT_FALSE(Sent(kSmart, 0xD5, kLogDirectory));
}

TEST_F(ScriptedDrive, EnduranceIndicator) {
    uint8_t percentage = 77;
    Answer(kSmart, 0xD5, kLogDirectory, Directory({}));
    EXPECT_EQ(GetEnduranceIndicator(*access, percentage), 255) << "log 04h absent";
    EXPECT_EQ(percentage, 77);
    Answer(kSmart, 0xD5, kLogDirectory, Directory({{kLogDeviceStatistics, 8}}));
    Answer(kSmart, 0xD5, kLogDeviceStatistics, Statistics(4));
    EXPECT_EQ(GetEnduranceIndicator(*access, percentage), 0);
    EXPECT_EQ(percentage, 4);
    // The whole log is asked for: eight pages.
    EXPECT_EQ(state->ata.back().current[kRegCount], 8);
}

TEST_F(ScriptedDrive, SctTemperatureFallsBackToTheSmartLog) {
    Bytes noValue(512, 0), status(512, 0);
    noValue[200] = 0x80;
    status[200] = 0xF6;
    struct Row {
        const char* name;
        std::optional<Bytes> extStatus;  // READ LOG EXT E0h
        uint16_t directoryPages;         // pages of E0h in the SMART log directory
        std::optional<Bytes> smartStatus;
        int result;
        int32_t degrees;
    };
    Bytes direct(512, 0);
    direct[200] = 41;
    const Row rows[] = {
        {"READ LOG EXT answers", direct, 1, status, 0, 41},
        {"80h, then the SMART log", noValue, 1, status, 0, -10},
        {"READ LOG EXT fails, then the SMART log", std::nullopt, 1, status, 0, -10},
        {"the directory must list exactly one page", noValue, 2, status, 255, 1234},
        {"the SMART log says 80h too", noValue, 1, noValue, 255, 1234},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        answers.clear();
        if (row.extStatus) Answer(kReadLogExt, 0, kLogSctStatus, *row.extStatus);
        Answer(kSmart, 0xD5, kLogDirectory, Directory({{kLogSctStatus, row.directoryPages}}));
        if (row.smartStatus) Answer(kSmart, 0xD5, kLogSctStatus, *row.smartStatus);
        int32_t degrees = 1234;
        EXPECT_EQ(GetSctTemperature(*access, {}, degrees), row.result);
        EXPECT_EQ(degrees, row.degrees);
    }
}

TEST_F(ScriptedDrive, SctFeaturesTheIdentifyDataDeniesAreNotAsked) {
    Bytes identify(512, 0);
    identify[2 * 206] = 0x20;  // data tables, but no command transport
    int32_t degrees = 0;
    EXPECT_EQ(GetSctTemperature(*access, identify, degrees), 255);
    EXPECT_TRUE(state->ata.empty());
    identify[2 * 206] = 0x01;  // command transport, but no data tables
    _SCT_TEMP_HISTORY history{};
    EXPECT_EQ(GetSctTempHistory(*access, identify, history), 255);
    EXPECT_TRUE(state->ata.empty());
}

TEST_F(ScriptedDrive, SctHistoryIsSelectedThenRead) {
    Bytes table(512, 0);
    table[4] = 5;
    table[6] = 70;
    table[34] = 33;
    Answer(kSmart, 0xD6, kLogSctStatus);
    Answer(kSmart, 0xD5, kLogSctData, table);
    _SCT_TEMP_HISTORY history{};
    ASSERT_EQ(GetSctTempHistory(*access, {}, history), 0);
    EXPECT_EQ(history.loggingInterval, 5);
    EXPECT_EQ(history.maxOperatingLimit, 70);
    EXPECT_EQ(history.entries[0], 33);
    ASSERT_EQ(state->ata.size(), 2u);
    const auto command = SctTempHistoryCommand();
    EXPECT_EQ(state->ata[0].data, Bytes(command.begin(), command.end()));

    answers.erase({kSmart, 0xD6, kLogSctStatus});  // the drive refuses the SCT command
    EXPECT_EQ(GetSctTempHistory(*access, {}, history), 255);
}

TEST_F(ScriptedDrive, SecurityProbesGiveNothingOnFailure) {
    EXPECT_EQ(GetIeee1667Silos(*access), 0);
    EXPECT_EQ(GetTcgOpalVersion(*access), kTcgNone);

    Answer(kTrustedSend, kSecurityProtocolIeee1667, 0);
    Answer(kTrustedReceive, kSecurityProtocolIeee1667, 0, ProbeAnswer(1, 72, {0x100, 0x102}));
    Answer(kTrustedReceive, kSecurityProtocolTcg, 0, Discovery({{0x0001, 12}, {0x0200, 12}}));
    EXPECT_EQ(GetIeee1667Silos(*access), kSiloType0100 | kSiloType0102);
    EXPECT_EQ(GetTcgOpalVersion(*access), kTcgOpal1);
    EXPECT_EQ(state->ata.back().current[kRegCount], 1) << "one block of discovery";
}

}  // namespace
}  // namespace care::test
