// Reading the drive's self-test status byte as the scan's outcome, and the
// bound on a test that never leaves "in progress".
#include <gtest/gtest.h>

#include <array>

#include "agent/jobs/scan/scan_status.h"

namespace care::host {
namespace {

TEST(ScanStatus, StatusByteMapsToProgressOrOutcome) {
    struct Case {
        uint8_t byte;
        bool running;
        int32_t percent;
        int32_t result;
    };
    const Case cases[] = {
        {0xF9, true, 10, 0},   {0xF3, true, 70, 0},   {0xF0, true, 100, 0},
        {0xFF, true, 0, 0},    // more than ten tenths left: nothing done yet, never negative
        {0x00, false, 0, 5000}, {0x10, false, 0, 5005}, {0x25, false, 0, 5005}, {0x3F, false, 0, 5006},
        {0x41, false, 0, 5007}, {0x58, false, 0, 5007}, {0x62, false, 0, 5007}, {0x83, false, 0, 5007},
        {0x7F, false, 0, 5008}, {0x73, false, 0, 5008}, {0x90, false, 0, 5009}, {0xC4, false, 0, 5009},
        {0xEF, false, 0, 5009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.byte));
        const SelfTestReading r = ReadSelfTestStatus(c.byte);
        EXPECT_EQ(r.running, c.running);
        EXPECT_EQ(c.running ? r.percent : r.result, c.running ? c.percent : c.result);
    }
}

TEST(ScanStatus, PollingTimeAndItsLimit) {
    struct Case {
        uint8_t shortMinutes, extendedMinutes;
        uint16_t extendedWord;
        bool extended;
        uint32_t minutes;
        int64_t limit;
    };
    const Case cases[] = {
        {2, 30, 0, false, 2, 9},
        {2, 30, 999, true, 30, 65},         // the word counts only when byte 373 is FFh
        {2, 0xFF, 334, true, 334, 673},
        {2, 0xFE, 334, true, 254, 513},
        {0, 0, 0, false, 0, 9},             // no estimate: as if 2 minutes
        {0, 0, 0, true, 0, 245},            // no estimate: as if 120 minutes
        {1, 0xFF, 0, true, 0, 245},         // FFh pointing at an empty word is no estimate either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.shortMinutes) << "/" << int(c.extendedMinutes) << "/"
                                        << c.extendedWord << (c.extended ? " extended" : " short"));
        std::array<uint8_t, 512> page{};
        page[372] = c.shortMinutes;
        page[373] = c.extendedMinutes;
        page[375] = static_cast<uint8_t>(c.extendedWord);
        page[376] = static_cast<uint8_t>(c.extendedWord >> 8);
        const uint32_t minutes = SelfTestPollingMinutes(page, c.extended);
        EXPECT_EQ(minutes, c.minutes);
        EXPECT_EQ(SelfTestTimeLimit(minutes, c.extended).count(), c.limit);
    }
}

}  // namespace
}  // namespace care::host
