#include "planner/next_run.h"

#include <chrono>

namespace care::planner {

namespace {

using namespace std::chrono;

constexpr int64_t kUnitsPerMillisecond = 10000;
constexpr int64_t kUnitsPerSecond = 1000 * kUnitsPerMillisecond;
constexpr int64_t kUnitsPerMinute = 60 * kUnitsPerSecond;
constexpr int64_t kUnitsPerDay = 1440 * kUnitsPerMinute;
constexpr sys_days kEpoch{year{1601} / January / 1};

// A run of a monthly schedule always finds its week within a few months
// (every weekday falls five times in some month of each season); the bound
// only keeps a broken calendar from looping.
constexpr int kMonthsSearched = 24;

int64_t DayNumber(int y, int m, int d) {
    return (sys_days{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}} - kEpoch).count();
}

int WeekdayOfDay(int64_t dayNumber) {
    return static_cast<int>(weekday{kEpoch + days{dayNumber}}.c_encoding());
}

// The date `dayNumber` at `minuteOfDay`, seconds and milliseconds 0, with
// its own weekday.
SYSTEMTIME At(int64_t dayNumber, int minuteOfDay) {
    const sys_days date = kEpoch + days{dayNumber};
    const year_month_day ymd{date};
    SYSTEMTIME t{};
    t.wYear = static_cast<uint16_t>(static_cast<int>(ymd.year()));
    t.wMonth = static_cast<uint16_t>(static_cast<unsigned>(ymd.month()));
    t.wDay = static_cast<uint16_t>(static_cast<unsigned>(ymd.day()));
    t.wDayOfWeek = static_cast<uint16_t>(WeekdayOfDay(dayNumber));
    t.wHour = static_cast<uint16_t>(minuteOfDay / 60);
    t.wMinute = static_cast<uint16_t>(minuteOfDay % 60);
    return t;
}

}  // namespace

int DayOfWeekOfFirst(int month, int year) {
    // January and February count as months 13 and 14 of the year before,
    // so the leap day falls at the end of the counted year.
    if (month < 3) {
        year -= 1;
        month += 12;
    }
    return (year + year / 4 - year / 100 + year / 400 + (13 * month + 8) / 5 + 1) % 7;
}

MonthGrid BuildMonthGrid(int month, int year) {
    MonthGrid grid{};
    const int first = DayOfWeekOfFirst(month, year);
    const int next = DayOfWeekOfFirst(month + 1, year);
    const int length = 28 + ((next - first) % 7 + 7) % 7;
    for (int k = first; k < first + length && k < 37; ++k)
        grid[static_cast<std::size_t>(k)] = static_cast<uint8_t>(k - first + 1);
    return grid;
}

int NthWeekdayInGrid(const MonthGrid& grid, int weekday, int week) {
    if (weekday < 0 || weekday > 6 || week < 0) return 0;
    int seen = 0;
    for (int row = 0; row < 7; ++row) {
        const int day = grid[static_cast<std::size_t>(7 * row + weekday)];
        if (day != 0 && seen++ == week) return day;
    }
    return 0;
}

int64_t ToFileTime(const SYSTEMTIME& t) {
    return DayNumber(t.wYear, t.wMonth, t.wDay) * kUnitsPerDay + (t.wHour * 60 + t.wMinute) * kUnitsPerMinute +
           t.wSecond * kUnitsPerSecond + t.wMilliseconds * kUnitsPerMillisecond;
}

std::optional<SYSTEMTIME> NextRunAfter(const SSDSCHEDULE_INFO& s, const SYSTEMTIME& now) {
    const int64_t nowUnits = ToFileTime(now);
    const int64_t today = DayNumber(now.wYear, now.wMonth, now.wDay);
    const int minuteOfDay = s.Hour * 60 + s.Minute;
    // True while the schedule's time on `dayNumber` is still ahead of now.
    const auto ahead = [&](int64_t dayNumber) {
        return dayNumber * kUnitsPerDay + minuteOfDay * kUnitsPerMinute > nowUnits;
    };

    switch (s.Frequency) {
    case kDaily:
        return At(ahead(today) ? today : today + 1, minuteOfDay);
    case kWeekly: {
        const int todayWeekday = WeekdayOfDay(today);
        if (todayWeekday == s.Weekday && ahead(today)) return At(today, minuteOfDay);
        int shift = s.Weekday - todayWeekday;
        if (todayWeekday >= s.Weekday) shift += 7;
        return At(today + shift, minuteOfDay);
    }
    case kMonthly: {
        int y = now.wYear;
        int m = now.wMonth;
        const int thisMonth = NthWeekdayInGrid(BuildMonthGrid(m, y), s.Weekday, s.Week);
        if (thisMonth == now.wDay && ahead(today)) return At(today, minuteOfDay);
        if (thisMonth > now.wDay) return At(DayNumber(y, m, thisMonth), minuteOfDay);
        for (int i = 0; i < kMonthsSearched; ++i) {
            if (++m > 12) {
                m = 1;
                ++y;
            }
            if (int d = NthWeekdayInGrid(BuildMonthGrid(m, y), s.Weekday, s.Week))
                return At(DayNumber(y, m, d), minuteOfDay);
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

}  // namespace care::planner
