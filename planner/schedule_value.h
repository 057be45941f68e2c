// A schedule as one REG_BINARY value under the suite key: its name, its 36
// stored bytes, and the checks that make any stored bytes safe to use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "planner/schedule_record.h"

namespace care::planner {

inline constexpr std::size_t kStoredScheduleBytes = sizeof(SSDSCHEDULE_INFO);

// "<drive>_OPTIMIZE", the value of the plain record.
std::string OptimizeScheduleValueName(std::string_view driveName);
// "<drive>-%02d" of the task number, the value of the record with a task.
std::string TaskScheduleValueName(std::string_view driveName, int32_t task);

// What a schedule reads as when it cannot be read: off, 12:00, all else 0.
SSDSCHEDULE_INFO DefaultSchedule();

// Hour, minute, weekday and week within the ranges the next-run
// computation and the month grid are built for.
bool IsScheduleInRange(const SSDSCHEDULE_INFO& schedule);

// The record from stored bytes; the defaults unless they are exactly one
// record with its fields in range.
SSDSCHEDULE_INFO DecodeSchedule(std::span<const uint8_t> bytes);
std::vector<uint8_t> EncodeSchedule(const SSDSCHEDULE_INFO& schedule);

}  // namespace care::planner
