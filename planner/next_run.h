// When a schedule runs next: pure functions of the schedule and the local
// time now, as the store applies them whenever a schedule is written.
//
// Times are naive local times (no daylight-saving shift), compared and added
// as counts of 100 ns since 1 January 1601, so "one day later" is always the
// same clock time on the next date.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "planner/schedule_record.h"

namespace care::planner {

inline constexpr int32_t kDaily = 0;
inline constexpr int32_t kWeekly = 1;
inline constexpr int32_t kMonthly = 2;

// Weekday (0 Sunday) of the 1st of `month` in `year`; month 13 stands for
// January of year + 1. Years from 1 on.
int DayOfWeekOfFirst(int month, int year);

// A month laid out as 7 rows of 7 weekday columns: cell 7r + c holds the
// day of the month that is the r-th cell of column c counted from the cell
// of the 1st, 0 where the month has no day. Column c lists, top to bottom,
// the month's days that fall on weekday c.
using MonthGrid = std::array<uint8_t, 49>;
MonthGrid BuildMonthGrid(int month, int year);

// The week-th (0 = first) day of the month in weekday column `weekday`;
// 0 when the month has no such day or the arguments are out of range.
int NthWeekdayInGrid(const MonthGrid& grid, int weekday, int week);

// The next run of `schedule` after `now`: the first time of the schedule
// that lies after now (a schedule due at this very minute moves on).
// Monthly schedules whose week a month lacks go to the next month that has
// it. Nullopt for a frequency it does not know (the next run then stays as
// it is). The fields must be in range (IsScheduleInRange).
std::optional<SYSTEMTIME> NextRunAfter(const SSDSCHEDULE_INFO& schedule, const SYSTEMTIME& now);

// 100 ns units since 1 January 1601 of a local date and time (the weekday
// field is not used).
int64_t ToFileTime(const SYSTEMTIME& time);

}  // namespace care::planner
