// A private CARE_ROOT with the suite's machine-wide hive, a settable local
// clock for the store's "now", and helpers to make and compare schedules.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/app_settings.h"
#include "planner/careplanner.h"
#include "seams/planner_clock.h"
#include "platform/settings/registry.h"
#include "support/care_root.h"

namespace care::test {

// Zeroes the whole record before setting fields, so padding and NextRun are zero and SameBytes
// comparisons are byte-exact; values are only narrowed, never range-checked, so out-of-range
// records such as weekday 7 can be built for the refusal tests.
inline SSDSCHEDULE_INFO MakeSchedule(int enabled, int frequency, int hour, int minute, int weekday = 0,
                                     int week = 0, int runIfMissed = 0) {
    SSDSCHEDULE_INFO s;
    std::memset(&s, 0, sizeof s);
    s.Enabled = enabled;
    s.Frequency = frequency;
    s.Hour = static_cast<uint16_t>(hour);
    s.Minute = static_cast<uint16_t>(minute);
    s.Weekday = static_cast<uint16_t>(weekday);
    s.Week = static_cast<uint16_t>(week);
    s.RunIfMissed = runIfMissed;
    return s;
}

// Zeroed the same way; Task selects which per-task value the Ex calls read or write.
inline SSDSCHEDULE_INFO_EX MakeScheduleEx(int task, const SSDSCHEDULE_INFO& s) {
    SSDSCHEDULE_INFO_EX ex;
    std::memset(&ex, 0, sizeof ex);
    ex.Task = task;
    ex.Schedule = s;
    return ex;
}

// The weekday is taken as given, not computed, so callers must pass the true one (2026-03-10 is a
// Tuesday, 2); seconds and milliseconds stay zero.
inline SYSTEMTIME MakeTime(int y, int mo, int d, int dayOfWeek, int h, int mi) {
    SYSTEMTIME t{};
    t.wYear = static_cast<uint16_t>(y);
    t.wMonth = static_cast<uint16_t>(mo);
    t.wDayOfWeek = static_cast<uint16_t>(dayOfWeek);
    t.wDay = static_cast<uint16_t>(d);
    t.wHour = static_cast<uint16_t>(h);
    t.wMinute = static_cast<uint16_t>(mi);
    return t;
}

// Compares object representations, padding included, so it only means something when both sides
// started from zeroed memory.
template <typename T>
bool SameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The defaults a schedule reads as when it cannot be used: off, 12:00.
inline SSDSCHEDULE_INFO DefaultsRead() { return MakeSchedule(0, 0, 12, 0); }

// SetUp installs FakeClock with &now_ as its context, so a later SetTime is seen at the library's
// next clock read without registering again; TearDown removes the clock so it cannot outlive the
// fixture.
class ScheduleStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetTime(2026, 3, 10, 8, 30, 15);  // a Tuesday
        CarePlannerSetClock(&FakeClock, &now_);
    }
    void TearDown() override { CarePlannerSetClock(nullptr, nullptr); }

    // Copies the tm that the context points at; the context is always &now_ here.
    static void FakeClock(std::tm* now, void* context) { *now = *static_cast<std::tm*>(context); }

    // Converts to tm's offsets: SetTime(2026, 3, 10, ...) gives tm_year 126 and tm_mon 2.
    void SetTime(int year, int month, int day, int hour, int minute, int second) {
        now_ = std::tm{};
        now_.tm_year = year - 1900;
        now_.tm_mon = month - 1;
        now_.tm_mday = day;
        now_.tm_hour = hour;
        now_.tm_min = minute;
        now_.tm_sec = second;
        // timegm normalises its argument in place, so it runs on a copy and now_ takes only the
        // computed tm_wday.
        std::tm copy = now_;
        timegm(&copy);  // fills the weekday
        now_.tm_wday = copy.tm_wday;
    }

    // The stored value as the registry holds it.
    static platform::RegResult Stored(const std::string& valueName, platform::RegValue& value) {
        return platform::RegQuery(platform::Hive::LocalMachine, GetAppRegKey(), valueName, value);
    }
    static void Store(const std::string& valueName, const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(platform::RegSet(platform::Hive::LocalMachine, GetAppRegKey(), valueName,
                                   platform::RegValue::Binary(bytes)),
                  platform::RegResult::Ok);
    }
    // The raw object bytes of the record, for comparing against what the registry value holds.
    static std::vector<uint8_t> Bytes(const SSDSCHEDULE_INFO& s) {
        const auto* p = reinterpret_cast<const uint8_t*>(&s);
        return std::vector<uint8_t>(p, p + sizeof s);
    }

    CareRoot root_;
    std::tm now_{};
};

}  // namespace care::test
