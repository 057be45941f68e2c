// The device-log pages of the log viewer over blobs from decode_blobs.py
// (a page at the wrong position, revision-0 pages) and over the pages a
// virtual drive answers for the values it was configured with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desk/decode/decode_blobs.h"
#include "desk/decode/log_fields.h"
#include "platform/storage/virtual/device_logs.h"

namespace care::desk {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Descriptions come back as their ids, so the rows show which text they ask for.
std::string IdText(uint32_t id) { return std::to_string(id); }

std::vector<std::string> Column(const Rows& rows, std::size_t column) {
    // at() throws on a row shorter than the column, which fails the test rather than reading past
    // the row.
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.at(column));
    return out;
}

TEST(DeviceStatistics, OnlyPagesAtTheirOwnPositionAreFoundAndRevisionZeroPagesAreLocated) {
    // The result is indexed by kind: 0 general, 1 temperature, 2 solid-state statistics. Each row
    // holds byte range, bit range, description id and a hex value whose width follows the bits.
    // 31:0 gives 8 digits, 47:0 gives 12 and 7:0 gives 2.
    const auto log = test::BlobBytes("log04.bin");
    ASSERT_EQ(log.size(), 8u * 512u);
    const auto pages = FindStatisticsPages(log);

    ASSERT_TRUE(pages[0].has_value());
    const Rows general = BuildLogRows(LogPageKind::GeneralStatistics, *pages[0], IdText);
    EXPECT_EQ(general, (Rows{{"8-15", "31:0", "3200", "00000011"},
                             {"16-23", "31:0", "3201", "00001234"},
                             {"24-31", "47:0", "3202", "ABCDEF012345"},
                             {"32-39", "47:0", "3203", "000000000063"},
                             {"40-47", "47:0", "3204", "00000000FFFF"},
                             {"48-55", "47:0", "3205", "000000000007"},
                             {"56-63", "47:0", "3206", "000000000000"}}));

    // Temperature statistics sit at position 4, and position 5 holds no header.
    EXPECT_FALSE(pages[1].has_value());

    // The solid-state page's header is 4 bytes into its revision-0 page; its
    // data, running to the end of what was received, is read from there.
    ASSERT_TRUE(pages[2].has_value());
    EXPECT_EQ(BuildLogRows(LogPageKind::SolidStateStatistics, *pages[2], IdText),
              (Rows{{"8-15", "7:0", "3230", "2A"}}));
}

TEST(DeviceStatistics, ReadsOnlyTheWholePagesReceived) {
    const auto log = test::BlobBytes("log04.bin");
    // Cutting the log to two pages and 300 bytes keeps the general page but loses the solid-state
    // one, and an empty log yields no page at all.
    const auto pages = FindStatisticsPages(std::span(log).first(2 * 512 + 300));
    EXPECT_TRUE(pages[0].has_value());
    EXPECT_FALSE(pages[2].has_value());
    EXPECT_FALSE(FindStatisticsPages({})[0].has_value());
}

TEST(SelfTestLog, DescriptorsShowTheirFieldsAndTheIndexRowOnlyItsByte) {
    // The page holds 21 descriptors of 24 bytes from byte 2, so the last one spans 482-505,
    // followed by the index row at byte 508. The columns are bytes, id and five hex fields of 2,
    // 2, 4, 2 and 8 digits.
    const auto page = test::BlobPage("selftest.bin");
    const Rows rows = BuildLogRows(LogPageKind::SelfTest, page, IdText);
    ASSERT_EQ(rows.size(), 22u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"2-25", "3240", "01", "00", "0102", "00", "00000000"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"26-49", "3241", "02", "73", "0BB8", "10", "0ABCDEF0"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"50-73", "3242", "01", "25", "FFFF", "00", "FFFFFFFF"}));
    EXPECT_EQ(rows[3], (std::vector<std::string>{"74-97", "3243", "00", "00", "0000", "00", "00000000"}));
    EXPECT_EQ(rows[20], (std::vector<std::string>{"482-505", "3260", "00", "00", "0000", "00", "00000000"}));
    EXPECT_EQ(rows[21], (std::vector<std::string>{"508", "3261", "03", "", "", "", ""}));
}

TEST(SctHistory, ShowsPeriodIntervalAndLimits) {
    // The first two rows are 16-bit fields of two bytes each, and bytes 6 to 9 are single-byte
    // fields.
    const auto page = test::BlobPage("sct.bin");
    EXPECT_EQ(BuildLogRows(LogPageKind::SctHistory, page, IdText),
              (Rows{{"2-3", "15:0", "3270", "0003"},
                    {"4-5", "15:0", "3271", "000A"},
                    {"6", "7:0", "3272", "46"},
                    {"7", "7:0", "3273", "4B"},
                    {"8", "7:0", "3274", "FB"},
                    {"9", "7:0", "3275", "F6"}}));
}

TEST(DeviceLogs, CellsEqualTheValuesAVirtualDriveWasConfiguredWith) {
    using namespace platform::vdrive;
    const auto config = test::VirtualDrive(
        "Temperature=41\nMaxTemp=60\nMinTemp=18\nMaxOperatingTemp=72\nMinOperatingTemp=3\nPercentageUsed=12\n"
        "TempHistoryInterval=5\n");
    const auto state = InitialState(config, 0);
    // The buffer is as many 512-byte pages as the drive reports for this log, so an empty buffer
    // means the drive offers none.
    std::vector<uint8_t> log(512u * LogPages(config, LogAccess::Smart, kLogDeviceStatistics));
    ASSERT_FALSE(log.empty());
    ASSERT_TRUE(ReadDeviceLog(config, state, 0, LogAccess::Smart, kLogDeviceStatistics, 0, log));
    const auto pages = FindStatisticsPages(log);
    // Unlike the blob, the virtual drive's log carries the temperature page, so both optional
    // pages must be present.
    ASSERT_TRUE(pages[1] && pages[2]);

    const Rows temperature = BuildLogRows(LogPageKind::TemperatureStatistics, *pages[1], IdText);
    // Entries of eight bytes from 8-15 to 104-111 make (112 - 8) / 8 = 13 rows.
    ASSERT_EQ(temperature.size(), 13u);
    EXPECT_EQ(Column(temperature, 0).front(), "8-15");
    EXPECT_EQ(Column(temperature, 0).back(), "104-111");
    // The configured values appear as hex: Temperature 41 is 29, MaxTemp 60 is 3C, MinTemp 18 is
    // 12, MaxOperatingTemp 72 is 48 and MinOperatingTemp 3 is 03.
    EXPECT_EQ(Column(temperature, 3), (std::vector<std::string>{"29", "00", "00", "3C", "12", "00", "00", "00", "00",
                                                                "00000000", "48", "00000000", "03"}));
    EXPECT_EQ(temperature[9][1], "31:0");
    EXPECT_EQ(temperature[0][1], "7:0");
    EXPECT_EQ(BuildLogRows(LogPageKind::SolidStateStatistics, *pages[2], IdText)[0][3], "0C");

    std::array<uint8_t, 512> history{};
    BuildTemperatureHistory(config, history);
    // The second cell is the configured TempHistoryInterval of 5, and the third is the maximum
    // operating temperature 72 as 48.
    EXPECT_EQ(Column(BuildLogRows(LogPageKind::SctHistory, history, IdText), 3),
              (std::vector<std::string>{"0001", "0005", "48", "4D", "03", "FE"}));
}

TEST(LogFieldValue, ReadsLittleEndianBytesShiftedAndBoundedToThePage) {
    std::array<uint8_t, 512> page{};
    // Each byte holds its own index modulo 256, so any value shows which bytes were read; bytes
    // 510 and 511 hold FE and FF.
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i);
    struct Case {
        _LOG_FIELD field;
        uint64_t value;
    } cases[] = {
        {{8, 0, 0, 7}, 0x08},                     // one byte
        {{8, 11, 0, 31}, 0x0B0A0908},             // little-endian
        {{8, 11, 4, 31}, 0x0B0A090},              // shifted by the low bit
        {{8, 23, 0, 63}, 0x0F0E0D0C0B0A0908},     // at most eight bytes
        {{510, 515, 0, 47}, 0xFFFE},              // never past the page
        {{600, 0, 0, 7}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetLogFieldValue(page, c.field), c.value) << c.field.firstByte << "-" << c.field.lastByte;
}

}  // namespace
}  // namespace care::desk
