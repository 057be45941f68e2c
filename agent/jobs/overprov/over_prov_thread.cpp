#include "agent/jobs/overprov/over_prov_thread.h"

#include <chrono>
#include <thread>

#include "agent/jobs/job_log.h"
#include "agent/jobs/overprov/over_prov_progress.h"
#include "agent/jobs/overprov/over_prov_run.h"
#include "agent/host/service_app.h"

namespace care::host {

using namespace std::chrono_literals;

void OverProvThread(CZelSSDSvcApp& app, CTrimJob& record, const JobRequestCopy& request) {
    MaintenanceJob& job = app.job;
    const int32_t disk = request[3], letter = request[4], percent = request[5];
    const bool allocate = request[6] == 1;
    // Every reservation is opened afresh, so the one of this volume is held
    // by the table when the release takes it.
    RefreshOverProvHolders(app, true);
    std::this_thread::sleep_for(800ms);
    const _DRIVE_INFO drive = ReadJobDrive(disk);

    int rc = result::kRefused;
    if (const _DEVICE_PARTITION* volume = FindListedVolume(job.partitions, letter)) {
        OverProvProgressTarget target{&job, allocate ? kJobOverProvAllocate : kJobOverProvRelease};
        record.machine.onBattery = [&job] { return job.OnBattery(); };
        record.machine.keepAwake = [&job] { job.Step(); };
        record.machine.cancelled = [&job] { return job.CancelFlag() != 0; };
        platform::OsFile scratch;
        rc = RunOverProvision(record, *volume, HolderOf(app, letter, scratch), percent, allocate, OverProvProgress,
                              &target, 0);
        if (job.CancelFlag()) rc = result::kJobCancelled;
        // The target lives on this stack: the record reports to nobody later.
        record.callback = nullptr;
        record.user = nullptr;
    }
    // A failed allocation has removed what it made; a reservation that was
    // there before stays, held again below.
    const int32_t status = OverProvResultCode(rc, false);
    job.overProvResult.Store(status, disk, letter);
    LogJob(drive, allocate ? kLogOverProvAllocate : kLogOverProvRelease, letter, status);
    RefreshOverProvHolders(app, true);
}

}  // namespace care::host
