// The schedule exports. Every call holds the cross-process schedule mutex
// for its whole work (reading the clock, computing the next run, reading or
// writing the value), so the main program and the service never interleave.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "common/app_settings.h"
#include "planner/careplanner.h"
#include "planner/log_app.h"
#include "planner/next_run.h"
#include "planner/schedule_value.h"
#include "planner/store_results.h"
#include "platform/settings/registry.h"

namespace care::planner {

namespace {

using platform::RegResult;

constexpr std::chrono::milliseconds kScheduleMutexWait{10000};

// Runs `body` under the schedule mutex: 3004 when it is not obtained in
// time. A mutex abandoned by a holder that died is taken over: the hive is
// replaced whole and atomically, so no half-written schedule can be behind
// it, and refusing would leave it owned with nobody to release it.
template <typename Body>
int UnderScheduleMutex(Body body) {
    platform::NamedMutex* mutex = CSSDLogApp::Instance().ScheduleMutex();
    if (!mutex) return kStoreBusy;
    const platform::WaitResult wait = mutex->Lock(kScheduleMutexWait);
    if (wait != platform::WaitResult::Signaled && wait != platform::WaitResult::Abandoned) return kStoreBusy;
    int result = kStoreWriteFailed;
    try {
        result = body();
    } catch (...) {
        // Out of memory: the store was not changed or not read.
    }
    mutex->Unlock();
    return result;
}

SYSTEMTIME LocalNow() {
    CSSDLogApp& app = CSSDLogApp::Instance();
    LocalClock clock;
    {
        std::lock_guard lock(app.stateMutex);
        clock = app.clock;
    }
    return ToSystemTime(clock ? clock() : SystemLocalTime());
}

// The stored schedule, or the defaults: 3000 when it was read or is not
// stored, 3005 when the store could not be read (a damaged hive).
int ReadSchedule(const std::string& valueName, SSDSCHEDULE_INFO& out) {
    platform::RegValue value;
    const RegResult r = platform::RegQuery(platform::Hive::LocalMachine, GetAppRegKey(), valueName, value);
    out = r == RegResult::Ok && value.type == platform::RegType::Binary ? DecodeSchedule(value.bytes)
                                                                          : DefaultSchedule();
    return r == RegResult::Ok || r == RegResult::NotFound ? kStoreOk : kStoreWriteFailed;
}

// Moves an enabled schedule's next run on from `now` and stores it: 3000,
// or 3005 when the value could not be written.
int WriteSchedule(const std::string& valueName, SSDSCHEDULE_INFO& io, const SYSTEMTIME& now) {
    if (io.Enabled)
        if (std::optional<SYSTEMTIME> next = NextRunAfter(io, now)) io.NextRun = *next;
    const RegResult r = platform::RegSet(platform::Hive::LocalMachine, GetAppRegKey(), valueName,
                                         platform::RegValue::Binary(EncodeSchedule(io)));
    return r == RegResult::Ok ? kStoreOk : kStoreWriteFailed;
}

// The value of a drive's plain record (no task) or of its record for `task`.
std::string ValueName(const char* driveName, std::optional<int32_t> task) {
    return task ? TaskScheduleValueName(driveName, *task) : OptimizeScheduleValueName(driveName);
}

int Set(const char* driveName, std::optional<int32_t> task, SSDSCHEDULE_INFO& io) {
    // Stored fields out of range would read back as the defaults: refuse
    // them rather than store a schedule that is then lost.
    if (!IsScheduleInRange(io)) return kStoreBadArgument;
    return UnderScheduleMutex([&] { return WriteSchedule(ValueName(driveName, task), io, LocalNow()); });
}

int Get(const char* driveName, std::optional<int32_t> task, SSDSCHEDULE_INFO& out) {
    return UnderScheduleMutex([&] { return ReadSchedule(ValueName(driveName, task), out); });
}

}  // namespace

}  // namespace care::planner

using namespace care::planner;

extern "C" {

CAREPLANNER_API int SSDSetSchedule(const char* driveName, SSDSCHEDULE_INFO* record) {
    if (!driveName || !record) return kStoreBadArgument;
    return Set(driveName, std::nullopt, *record);
}

CAREPLANNER_API int SSDGetSchedule(const char* driveName, SSDSCHEDULE_INFO* out) {
    if (!driveName || !out) return kStoreBadArgument;
    return Get(driveName, std::nullopt, *out);
}

CAREPLANNER_API int SSDSetScheduleEx(const char* driveName, SSDSCHEDULE_INFO_EX* record) {
    if (!driveName || !record) return kStoreBadArgument;
    const int32_t task = record->Task;   // a packed field: copied, never referred to
    return Set(driveName, task, record->Schedule);
}

CAREPLANNER_API int SSDGetScheduleEx(const char* driveName, SSDSCHEDULE_INFO_EX* io) {
    if (!driveName || !io) return kStoreBadArgument;
    const int32_t task = io->Task;   // a packed field: copied, never referred to
    return Get(driveName, task, io->Schedule);
}

CAREPLANNER_API int CarePlannerUpdateSchedule(const char* driveName, SSDSCHEDULE_INFO_EX* io, const SYSTEMTIME* now,
                                              CarePlannerScheduleStep step, void* context) {
    if (!driveName || !io || !step) return kStoreBadArgument;
    return UnderScheduleMutex([&] {
        const int32_t task = io->Task;
        const std::string valueName = ValueName(driveName, task);
        if (int read = ReadSchedule(valueName, io->Schedule); read != kStoreOk) return read;
        if (step(io, context) != CAREPLANNER_SCHEDULE_WRITE_BACK) return kStoreOk;
        if (!IsScheduleInRange(io->Schedule)) return kStoreBadArgument;
        return WriteSchedule(valueName, io->Schedule, now ? *now : LocalNow());
    });
}

}  // extern "C"
