// The stored schedule of one drive and task as it crosses the store
// library's boundary and as it lies in the registry: 36 bytes (40 with the
// task number in front), little-endian. Plain C so that C callers can
// include it through careplanner.h.
#pragma once

#include <stdint.h>

#pragma pack(push, 1)

#ifndef CARE_SYSTEMTIME_DEFINED
#define CARE_SYSTEMTIME_DEFINED
// A local date and time as the suite's records carry it (16 bytes).
typedef struct _SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;      // 1-12
    uint16_t wDayOfWeek;  // 0 Sunday to 6 Saturday
    uint16_t wDay;        // 1-31
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
} SYSTEMTIME;
#endif

typedef struct _SSDSCHEDULE_INFO {
    int32_t Enabled;    // 0 off, otherwise on
    int32_t Frequency;  // 0 daily, 1 weekly, 2 monthly on the n-th weekday
    uint16_t Hour;      // 0-23, local time
    uint16_t Minute;    // 0-59
    uint16_t Weekday;   // 0 Sunday to 6 Saturday (weekly and monthly)
    uint16_t Week;      // n-th occurrence in the month, 0 = first (monthly)
    int32_t RunIfMissed;  // the service runs a missed schedule late
    SYSTEMTIME NextRun;   // local time; seconds and milliseconds 0
} SSDSCHEDULE_INFO;

typedef struct _SSDSCHEDULE_INFO_EX {
    int32_t Task;  // 0 TRIM optimizer, 1 diagnostic scan
    SSDSCHEDULE_INFO Schedule;
} SSDSCHEDULE_INFO_EX;

#pragma pack(pop)

#ifdef __cplusplus
#include <cstddef>

static_assert(sizeof(_SYSTEMTIME) == 16);
static_assert(offsetof(_SYSTEMTIME, wDayOfWeek) == 4);
static_assert(offsetof(_SYSTEMTIME, wDay) == 6);
static_assert(offsetof(_SYSTEMTIME, wMilliseconds) == 14);
static_assert(sizeof(_SSDSCHEDULE_INFO) == 36);
static_assert(offsetof(_SSDSCHEDULE_INFO, Frequency) == 4);
static_assert(offsetof(_SSDSCHEDULE_INFO, Hour) == 8);
static_assert(offsetof(_SSDSCHEDULE_INFO, Minute) == 10);
static_assert(offsetof(_SSDSCHEDULE_INFO, Weekday) == 12);
static_assert(offsetof(_SSDSCHEDULE_INFO, Week) == 14);
static_assert(offsetof(_SSDSCHEDULE_INFO, RunIfMissed) == 16);
static_assert(offsetof(_SSDSCHEDULE_INFO, NextRun) == 20);
static_assert(sizeof(_SSDSCHEDULE_INFO_EX) == 40);
static_assert(offsetof(_SSDSCHEDULE_INFO_EX, Schedule) == 4);
#endif
