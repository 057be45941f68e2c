/* Exported functions of careplanner, the store library of task logs and
 * schedules. Results: 3000 done; 3001 bad index or null pointer; 3004 the
 * log is held elsewhere (not obtained in 10 s); 3005 an entry could not be
 * written; 255 the log is not open (or an unexpected failure). */
#pragma once

#include <time.h>

#include "planner/log_record.h"

#define CAREPLANNER_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Takes the cross-process log lock for the calling thread and loads the
 * entries of the log folder, newest first. Pair every 3000 with one
 * SSDLogClose on the same thread; nested opens on one thread are allowed. */
CAREPLANNER_API int SSDLogOpen(void);
/* Ends one open: the last close of the thread frees the list and lets other
 * threads and processes in. Always 3000. */
CAREPLANNER_API int SSDLogClose(void);
/* Number of loaded entries; 0 when the log is not open. */
CAREPLANNER_API int SSDLogGetCount(void);
/* Copies entry `index` (0 = newest). */
CAREPLANNER_API int SSDLogGetItem(int index, SSDLOG_INFO* out);
/* Deletes entry `index` and its file. */
CAREPLANNER_API int SSDLogRemoveItem(int index);
/* Deletes every loaded entry and its file. */
CAREPLANNER_API int SSDLogRemoveAll(void);
/* Writes a new entry file from `io` (Letter, Model, Friendly, UseFriendly,
 * Serial, Result, Function) and fills io's Date and Path. The loaded list
 * is not changed; a later scan sees the entry. */
CAREPLANNER_API int SSDLogCreate(SSDLOG_INFO* io);
/* Loads the entries of the log folder again. */
CAREPLANNER_API int SSDLogScan(void);

/* Source of the local time for entry names and dates (tests make several
 * entries in one second with it): fills *now as localtime_r would. NULL
 * restores the system clock. */
typedef void (*CarePlannerClock)(struct tm* now, void* context);
CAREPLANNER_API void CarePlannerSetClock(CarePlannerClock clock, void* context);

#ifdef __cplusplus
}
#endif
