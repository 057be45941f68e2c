#include "agent/host/schedule_runner.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <ctime>

#include "agent/host/job_starters.h"
#include "agent/host/request_view.h"
#include "agent/host/service_app.h"
#include "common/object_names.h"
#include "common/operation_probe.h"
#include "common/request_records.h"
#include "planner/careplanner.h"
#include "planner/local_clock.h"
#include "platform/objects/named_objects.h"

namespace care::host {

namespace {

using namespace std::chrono;

constexpr int32_t kTaskOptimise = 0;
constexpr int32_t kTaskScan = 1;
constexpr int32_t kScanShortSelfTest = 1;
constexpr uint16_t kSecurityLocked = 0x0004;   // IDENTIFY word 128, bit 2

// Minutes since the epoch of a local date and time; both sides of a
// comparison are local, so the zone does not matter.
int64_t Minutes(const SYSTEMTIME& t) {
    const sys_days day{year{t.wYear} / month{t.wMonth} / std::chrono::day{t.wDay}};
    return duration_cast<minutes>(day.time_since_epoch()).count() + t.wHour * 60 + t.wMinute;
}

bool DriveLocked(const _DRIVE_INFO& drive) {
    const uint16_t word128 = static_cast<uint16_t>(drive.identify[256] | (drive.identify[257] << 8));
    return (word128 & kSecurityLocked) != 0;
}

// What the pass does after one schedule.
enum class Next { NextTask, NextDrive, EndPass };

struct StepContext {
    CZelSSDSvcApp& app;
    const _DRIVE_INFO& drive;
    int64_t now;   // minutes
    bool busy;
    Next next = Next::NextTask;
};

// Starts the schedule's job with a request record built in place; true when
// the job thread runs.
bool StartScheduledJob(CZelSSDSvcApp& app, int32_t task, int32_t drive) {
    DriveModeRequest record{};
    record.header.nCommand = task == kTaskOptimise ? kReqTrim : kReqScan;
    record.header.nStatus = 0;
    record.header.nSize = sizeof record;
    record.nDrive = drive;
    record.nMode = task == kTaskOptimise ? 0 : kScanShortSelfTest;
    RequestView view(std::as_writable_bytes(std::span(&record, 1)));
    return (task == kTaskOptimise ? StartTrimJob(app, view) : StartScanJob(app, view)) == 1;
}

int Step(SSDSCHEDULE_INFO_EX* schedule, void* context) {
    auto& c = *static_cast<StepContext*>(context);
    const SSDSCHEDULE_INFO& s = schedule->Schedule;
    c.next = Next::NextTask;
    if (s.Enabled == 0) return CAREPLANNER_SCHEDULE_KEEP;
    const int64_t due = Minutes(s.NextRun);
    if (c.now < due) return CAREPLANNER_SCHEDULE_KEEP;
    const bool missed = c.now >= due + kScheduleWindowMinutes;
    if (missed && s.RunIfMissed == 0) return CAREPLANNER_SCHEDULE_WRITE_BACK;
    if (c.busy) {
        c.next = Next::NextDrive;
        return CAREPLANNER_SCHEDULE_WRITE_BACK;
    }
    if (c.app.job.Running() || c.app.job.OnBattery() || IsOperationInProgress()) return CAREPLANNER_SCHEDULE_KEEP;
    // A start the starter refuses (and logs) stays due for the next pass.
    if (!StartScheduledJob(c.app, schedule->Task, c.drive.diskNumber)) return CAREPLANNER_SCHEDULE_KEEP;
    c.next = Next::EndPass;
    return CAREPLANNER_SCHEDULE_WRITE_BACK;
}

// A copy of the drive table taken under the device semaphore; false when
// the semaphore was busy for 100 ms. The starters refresh the table under
// the same semaphore, so the pass must not hold it while it starts a job.
bool ReadDrives(CZelSSDSvcApp& app, std::array<_DRIVE_INFO, kMaxDrives>& drives) {
    if (!app.deviceSemaphore) {
        drives = app.table.drives;
        return true;
    }
    if (app.deviceSemaphore->Wait(milliseconds(100)) != platform::WaitResult::Signaled) return false;
    drives = app.table.drives;
    app.deviceSemaphore->Release();
    return true;
}

}  // namespace

void RunSchedules(CZelSSDSvcApp& app, const SYSTEMTIME& now) {
    std::array<_DRIVE_INFO, kMaxDrives> drives;
    if (!ReadDrives(app, drives)) return;
    const int64_t nowMinutes = Minutes(now);

    for (const _DRIVE_INFO& drive : drives) {
        if (drive.listIndex == 0) continue;
        const bool busy = DriveLocked(drive) || platform::NamedObjectMayExist(names::kDestructiveWorkMutex);
        for (const int32_t task : {kTaskOptimise, kTaskScan}) {
            StepContext context{app, drive, nowMinutes, busy};
            SSDSCHEDULE_INFO_EX schedule{};
            schedule.Task = task;
            CarePlannerUpdateSchedule(drive.serial, &schedule, &now, Step, &context);
            if (context.next == Next::EndPass) return;
            if (context.next == Next::NextDrive) break;
        }
    }
}

void RunSchedules(CZelSSDSvcApp& app) {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    RunSchedules(app, planner::ToSystemTime(local));
}

}  // namespace care::host
