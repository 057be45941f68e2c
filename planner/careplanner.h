/* Exported functions of careplanner, the store library of task logs and
 * schedules. Results: 3000 done; 3001 bad index, null pointer or a schedule
 * field out of range; 3004 the log or the schedules are held elsewhere (not
 * obtained in 10 s); 3005 an entry or a schedule could not be written (or
 * the stored schedules could not be read); 255 the log is not open (or an
 * unexpected failure). */
#pragma once

#include <time.h>

#include "planner/log_record.h"
#include "planner/schedule_record.h"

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

/* Schedules, one per drive (its serial number, `driveName`) and task, kept
 * in the machine-wide registry under the suite key. A read that finds no
 * schedule, or a stored one that is damaged, gives the defaults (off, 12:00,
 * all else 0) with 3000; 3005 when the store itself cannot be read. A write
 * of an enabled schedule first moves its next run to the first time of the
 * schedule after now, in the caller's record too; a record with a field out
 * of range (hour > 23, minute > 59, weekday > 6, week > 4) is refused with
 * 3001 and nothing is stored. */
CAREPLANNER_API int SSDSetSchedule(const char* driveName, SSDSCHEDULE_INFO* record);
CAREPLANNER_API int SSDGetSchedule(const char* driveName, SSDSCHEDULE_INFO* out);
/* The same for the record of task record->Task (0 optimizer, 1 scan); the
 * task number is input to the get. */
CAREPLANNER_API int SSDSetScheduleEx(const char* driveName, SSDSCHEDULE_INFO_EX* record);
CAREPLANNER_API int SSDGetScheduleEx(const char* driveName, SSDSCHEDULE_INFO_EX* io);

/* The service's scheduler: reads the schedule of io->Task into io, hands it
 * to `step`, and when step answers CAREPLANNER_SCHEDULE_WRITE_BACK stores
 * *io with its next run moved on from *now (the library's clock when NULL).
 * The schedule lock is held from the read to the write, so a schedule
 * edited meanwhile by another program is never overwritten with an old
 * copy. step runs under that lock and must not wait for the other program.
 * Results as SSDSetScheduleEx; a store that cannot be read gives 3005 (io
 * then holds the defaults) and step is not called. */
#define CAREPLANNER_SCHEDULE_KEEP 0
#define CAREPLANNER_SCHEDULE_WRITE_BACK 1
typedef int (*CarePlannerScheduleStep)(SSDSCHEDULE_INFO_EX* schedule, void* context);
CAREPLANNER_API int CarePlannerUpdateSchedule(const char* driveName, SSDSCHEDULE_INFO_EX* io, const SYSTEMTIME* now,
                                              CarePlannerScheduleStep step, void* context);

#ifdef __cplusplus
}
#endif
