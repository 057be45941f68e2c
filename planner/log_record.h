// One task-log entry as it crosses the store library's boundary: 932 bytes,
// little-endian, every field at the offset the callers were built against.
// Plain C so that C callers can include it through careplanner.h.
#pragma once

#include <stdint.h>

#ifndef __cplusplus
#include <uchar.h>
#endif

#pragma pack(push, 1)
typedef struct _SSDLOG_INFO {
    // Drive-letter index of one volume (0 = A), or 0x40000000 OR a mask
    // with bit n for letter n.
    int32_t Letter;
    char Model[41];      // drive model, zero-terminated
    char Friendly[261];  // friendly name of a USB or NVMe drive
    uint8_t Reserved1[2];
    int32_t UseFriendly;  // 1: show Friendly instead of Model
    char Serial[21];
    uint8_t Reserved2[3];
    int32_t Result;    // job result code
    int32_t Function;  // job kind 0-8
    char Date[64];     // local date and time text
    char16_t Path[261];  // full path of the entry's file
    uint8_t Reserved3[2];
} SSDLOG_INFO;
#pragma pack(pop)

#ifdef __cplusplus
#include <cstddef>

static_assert(sizeof(_SSDLOG_INFO) == 932);
static_assert(offsetof(_SSDLOG_INFO, Letter) == 0);
static_assert(offsetof(_SSDLOG_INFO, Model) == 4);
static_assert(offsetof(_SSDLOG_INFO, Friendly) == 45);
static_assert(offsetof(_SSDLOG_INFO, Reserved1) == 306);
static_assert(offsetof(_SSDLOG_INFO, UseFriendly) == 308);
static_assert(offsetof(_SSDLOG_INFO, Serial) == 312);
static_assert(offsetof(_SSDLOG_INFO, Reserved2) == 333);
static_assert(offsetof(_SSDLOG_INFO, Result) == 336);
static_assert(offsetof(_SSDLOG_INFO, Function) == 340);
static_assert(offsetof(_SSDLOG_INFO, Date) == 344);
static_assert(offsetof(_SSDLOG_INFO, Path) == 408);
static_assert(offsetof(_SSDLOG_INFO, Reserved3) == 930);
#endif
