// The next-run computation against an independent reading of the calendar:
// the first time of the schedule strictly after now, found with <chrono>
// calendar types (std::chrono::weekday_indexed for the n-th weekday of a
// month) by walking forward from today, never through the month grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "planner/next_run.h"

namespace care::planner {
namespace {

using namespace std::chrono;

// The weekday comes from the calendar in C encoding (Sunday 0 to Saturday 6), so an expected time
// cannot carry a wrong weekday; Time(2026, 3, 10, ...) gets 2, and milliseconds stay zero.
SYSTEMTIME Time(int y, int mo, int d, int h, int mi, int s = 0) {
    SYSTEMTIME t{};
    t.wYear = static_cast<uint16_t>(y);
    t.wMonth = static_cast<uint16_t>(mo);
    t.wDay = static_cast<uint16_t>(d);
    t.wDayOfWeek = static_cast<uint16_t>(weekday{sys_days{year{y} / mo / d}}.c_encoding());
    t.wHour = static_cast<uint16_t>(h);
    t.wMinute = static_cast<uint16_t>(mi);
    t.wSecond = static_cast<uint16_t>(s);
    return t;
}

// Always enabled, with RunIfMissed and NextRun zero, so only the fields the next-run computation
// reads differ between schedules.
SSDSCHEDULE_INFO Schedule(int frequency, int hour, int minute, int weekday = 0, int week = 0) {
    SSDSCHEDULE_INFO s;
    std::memset(&s, 0, sizeof s);
    s.Enabled = 1;
    s.Frequency = frequency;
    s.Hour = static_cast<uint16_t>(hour);
    s.Minute = static_cast<uint16_t>(minute);
    s.Weekday = static_cast<uint16_t>(weekday);
    s.Week = static_cast<uint16_t>(week);
    return s;
}

// Shows the weekday and milliseconds too, since Same compares every field and a mismatch in either
// must be visible in the failure message.
std::string Text(const SYSTEMTIME& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d (wd %d) %02d:%02d:%02d.%03d", t.wYear, t.wMonth, t.wDay,
                  t.wDayOfWeek, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return buf;
}

// Plain wall-clock arithmetic with no time zone; the weekday and milliseconds are ignored.
local_seconds Local(const SYSTEMTIME& t) {
    return local_days{year{t.wYear} / t.wMonth / t.wDay} + hours{t.wHour} + minutes{t.wMinute} + seconds{t.wSecond};
}

// Seconds are zero and the weekday is recomputed by Time, matching what an exact next run must
// hold.
SYSTEMTIME FromLocal(local_days day, const SSDSCHEDULE_INFO& s) {
    const year_month_day ymd{day};
    return Time(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                static_cast<int>(static_cast<unsigned>(ymd.day())), s.Hour, s.Minute);
}

// The oracle: the first day from today on whose run time lies after now
// and on which the schedule runs at all.
SYSTEMTIME ExpectedNextRun(const SSDSCHEDULE_INFO& s, const SYSTEMTIME& now) {
    // The comparison is strict, so a run at exactly now counts as past: daily 09:00 at 09:00:00
    // gives tomorrow.
    const local_seconds nowAt = Local(now);
    const local_days today{year{now.wYear} / now.wMonth / now.wDay};
    const auto runsAfterNow = [&](local_days day) { return day + hours{s.Hour} + minutes{s.Minute} > nowAt; };
    if (s.Frequency == kMonthly) {
        // Month by month: the n-th weekday as the calendar types index it.
        year_month ym{year{now.wYear}, month{now.wMonth}};
        // Week is 0-based while weekday_indexed counts from 1, hence Week + 1; when a month lacks
        // that occurrence nth.ok() is false and the month is skipped. For the fifth Wednesday from
        // January 2026, January, February and March each have four, so April 29 is found.
        for (int i = 0; i < 60; ++i, ym += months{1}) {
            const year_month_weekday nth{ym.year(), ym.month(), weekday{s.Weekday}[s.Week + 1u]};
            if (nth.ok() && runsAfterNow(local_days{nth})) return FromLocal(local_days{nth}, s);
        }
        ADD_FAILURE() << "no month in five years";
        return {};
    }
    // Any frequency other than kMonthly or kDaily is read as weekly; for weekdays 0 to 6 the loop
    // ends within eight days.
    for (local_days day = today;; day += days{1}) {
        const bool onItsDay = s.Frequency == kDaily || weekday{day} == weekday{s.Weekday};
        if (onItsDay && runsAfterNow(day)) return FromLocal(day, s);
    }
}

// Byte equality, so NextRunAfter must also set the weekday and zero the seconds and milliseconds.
bool Same(const SYSTEMTIME& a, const SYSTEMTIME& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ScheduleCalendar, DayOfWeekOfFirstMatchesTheCalendar) {
    EXPECT_EQ(DayOfWeekOfFirst(1, 2026), 4) << "1 January 2026 is a Thursday";
    // Month 13 rolls into January of the following year: 2025 plus one gives January 2026, a
    // Thursday (4).
    EXPECT_EQ(DayOfWeekOfFirst(13, 2025), 4) << "month 13 is January of the next year";
    for (int y = 1601; y <= 3000; ++y)
        for (int m = 1; m <= 12; ++m)
            ASSERT_EQ(DayOfWeekOfFirst(m, y), static_cast<int>(weekday{sys_days{year{y} / m / 1}}.c_encoding()))
                << y << "-" << m;
}

// Every cell of the grid, for every month of four centuries: column c
// holds exactly the month's days on weekday c, in order, and nothing else.
TEST(ScheduleCalendar, MonthGridListsEachWeekdaysDaysInItsColumn) {
    // The span covers whole 400-year Gregorian cycles, including the century years 1700, 1800 and
    // 1900, which are not leap years, and 2000, which is.
    for (int y = 1601; y <= 2400; ++y) {
        for (int m = 1; m <= 12; ++m) {
            const MonthGrid grid = BuildMonthGrid(m, y);
            const unsigned length = static_cast<unsigned>((year{y} / m / last).day());
            for (int c = 0; c < 7; ++c) {
                std::string column, expected;
                // Cell 7 * r + c is row r, column c; zero cells are empty. The text is built in
                // row order, so days out of order also fail.
                for (int r = 0; r < 7; ++r)
                    if (grid[7 * r + c]) column += std::to_string(grid[7 * r + c]) + " ";
                for (unsigned d = 1; d <= length; ++d)
                    if (weekday{sys_days{year{y} / m / d}}.c_encoding() == static_cast<unsigned>(c))
                        expected += std::to_string(d) + " ";
                ASSERT_EQ(column, expected) << y << "-" << m << " weekday " << c;
            }
            // A 31-day month whose 1st is a Saturday puts its 31st in cell 6 + 30 = 36, the last
            // one that can be used.
            for (int k = 37; k < 49; ++k) ASSERT_EQ(grid[k], 0) << "cells past 36 stay clear";
        }
    }
    const MonthGrid leapFebruary = BuildMonthGrid(2, 2028);
    // Checks the leap rule directly: 2028 is a leap year and 2027 is not.
    EXPECT_EQ(*std::max_element(leapFebruary.begin(), leapFebruary.end()), 29);
    const MonthGrid february = BuildMonthGrid(2, 2027);
    EXPECT_EQ(*std::max_element(february.begin(), february.end()), 28);
}

TEST(ScheduleCalendar, NthWeekdayOutsideTheGridIsNone) {
    const MonthGrid grid = BuildMonthGrid(1, 2026);
    // January 2026 starts on a Thursday, so the first Thursday is the 1st and the fifth (index 4)
    // is the 29th; weekday 7, weekday 65535 and week 9 must give 0 rather than read outside the
    // grid.
    EXPECT_EQ(NthWeekdayInGrid(grid, 4, 0), 1);
    EXPECT_EQ(NthWeekdayInGrid(grid, 4, 4), 29);
    EXPECT_EQ(NthWeekdayInGrid(grid, 0, 4), 0) << "January 2026 has four Sundays";
    EXPECT_EQ(NthWeekdayInGrid(grid, 7, 0), 0);
    EXPECT_EQ(NthWeekdayInGrid(grid, 65535, 0), 0);
    EXPECT_EQ(NthWeekdayInGrid(grid, 0, 9), 0);
}

// Cases worked out by hand from a wall calendar.
TEST(ScheduleNextRun, WorkedCases) {
    // Each expected time is built with Time, so the weekday is compared as well.
    struct Case {
        const char* what;
        SSDSCHEDULE_INFO schedule;
        SYSTEMTIME now;
        SYSTEMTIME next;
    } cases[] = {
        {"daily 09:00 at 09:00:00 moves to tomorrow", Schedule(kDaily, 9, 0), Time(2026, 3, 10, 9, 0, 0),
         Time(2026, 3, 11, 9, 0)},
        {"daily 09:00 at 08:59 is today", Schedule(kDaily, 9, 0), Time(2026, 3, 10, 8, 59, 59),
         Time(2026, 3, 10, 9, 0)},
        {"daily across the year's end", Schedule(kDaily, 0, 0), Time(2026, 12, 31, 0, 0, 1),
         Time(2027, 1, 1, 0, 0)},
        {"daily into a leap day", Schedule(kDaily, 23, 59), Time(2028, 2, 28, 23, 59), Time(2028, 2, 29, 23, 59)},
        {"weekly Monday, on a Monday after its time", Schedule(kWeekly, 9, 0, 1), Time(2026, 3, 9, 10, 0),
         Time(2026, 3, 16, 9, 0)},
        {"weekly Monday, on a Monday before its time", Schedule(kWeekly, 9, 0, 1), Time(2026, 3, 9, 8, 0),
         Time(2026, 3, 9, 9, 0)},
        {"weekly Sunday from a Saturday", Schedule(kWeekly, 9, 0, 0), Time(2026, 3, 14, 23, 0),
         Time(2026, 3, 15, 9, 0)},
        {"monthly first Thursday, later this month", Schedule(kMonthly, 9, 0, 4, 0), Time(2025, 12, 31, 12, 0),
         Time(2026, 1, 1, 9, 0)},
        {"monthly second Tuesday, today before its time", Schedule(kMonthly, 9, 0, 2, 1),
         Time(2026, 3, 10, 8, 0), Time(2026, 3, 10, 9, 0)},
        {"monthly second Tuesday, today after its time", Schedule(kMonthly, 9, 0, 2, 1), Time(2026, 3, 10, 9, 0),
         Time(2026, 4, 14, 9, 0)},
        {"fifth Sunday: January 2026 has four, March has five", Schedule(kMonthly, 9, 0, 0, 4),
         Time(2026, 1, 10, 9, 0), Time(2026, 3, 29, 9, 0)},
        {"fifth Wednesday: none in January, February or March 2026", Schedule(kMonthly, 9, 0, 3, 4),
         Time(2026, 1, 10, 9, 0), Time(2026, 4, 29, 9, 0)},
        {"fifth Thursday of a leap February", Schedule(kMonthly, 6, 30, 4, 4), Time(2024, 2, 1, 0, 0),
         Time(2024, 2, 29, 6, 30)},
    };
    // ASSERT_TRUE stops at the first case that gives no time, before *next is dereferenced.
    for (const Case& c : cases) {
        const std::optional<SYSTEMTIME> next = NextRunAfter(c.schedule, c.now);
        ASSERT_TRUE(next) << c.what;
        EXPECT_PRED2(Same, *next, c.next) << c.what << ": got " << Text(*next) << ", want " << Text(c.next);
    }
}

TEST(ScheduleNextRun, UnknownFrequencyLeavesTheNextRun) {
    // NextRunAfter gives no value rather than a date; the store relies on this to keep a
    // frequency-3 schedule's NextRun unchanged.
    EXPECT_FALSE(NextRunAfter(Schedule(3, 9, 0), Time(2026, 3, 10, 9, 0)));
    EXPECT_FALSE(NextRunAfter(Schedule(-1, 9, 0), Time(2026, 3, 10, 9, 0)));
}

// Every day of 2023 to 2029 (two leap years), at times around the
// schedule's minute and the day's ends, for every frequency, weekday and
// week: the next run is the oracle's, with its own weekday.
TEST(ScheduleNextRun, AgreesWithTheCalendarForEveryDayOfSevenYears) {
    // The times sit one second either side of the 09:00 run time and at both ends of the day, to
    // test the strict "after now" rule.
    struct Clock {
        int h, m, s;
    } const nowTimes[] = {{0, 0, 0}, {8, 59, 59}, {9, 0, 0}, {9, 0, 1}, {23, 59, 59}};
    struct RunTime {
        int h, m;
    } const runTimes[] = {{0, 0}, {9, 0}, {23, 59}};

    // Three run times times (1 daily + 7 weekly + 35 monthly) gives 129 schedules.
    std::vector<SSDSCHEDULE_INFO> schedules;
    for (const RunTime& t : runTimes) {
        schedules.push_back(Schedule(kDaily, t.h, t.m));
        for (int wd = 0; wd < 7; ++wd) {
            schedules.push_back(Schedule(kWeekly, t.h, t.m, wd));
            for (int week = 0; week <= 4; ++week) schedules.push_back(Schedule(kMonthly, t.h, t.m, wd, week));
        }
    }

    int failures = 0;
    // The 2557 days times 5 times of day times 129 schedules come to about 1.65 million
    // comparisons.
    for (local_days day{2023y / January / 1}; day < local_days{2030y / January / 1}; day += days{1}) {
        const year_month_day ymd{day};
        for (const Clock& c : nowTimes) {
            const SYSTEMTIME now =
                Time(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                     static_cast<int>(static_cast<unsigned>(ymd.day())), c.h, c.m, c.s);
            for (const SSDSCHEDULE_INFO& s : schedules) {
                const std::optional<SYSTEMTIME> next = NextRunAfter(s, now);
                const SYSTEMTIME want = ExpectedNextRun(s, now);
                // A missing result fails like a wrong one.
                if (next && Same(*next, want)) continue;
                ADD_FAILURE() << "now " << Text(now) << " frequency " << s.Frequency << " " << s.Hour << ":"
                              << s.Minute << " weekday " << s.Weekday << " week " << s.Week << ": got "
                              << (next ? Text(*next) : "none") << ", want " << Text(want);
                // Stops at the 21st failure, so a systematic error does not flood the output.
                if (++failures > 20) return;
            }
        }
    }
}

}  // namespace
}  // namespace care::planner
