#include "agent/jobs/overprov/over_prov_thread.h"

#include <chrono>
#include <thread>

#include "agent/jobs/overprov/over_prov_progress.h"
#include "agent/jobs/overprov/over_prov_run.h"
#include "common/result_codes.h"

namespace care::host {

using namespace std::chrono_literals;

JobOutcome OverProvThread(JobContext& context, CTrimJob& record) {
    MaintenanceJob& job = context.job;
    const OverProvRequest& request = context.Request<OverProvRequest>();
    const int32_t disk = request.nDrive, letter = request.nLetter, percent = request.nPercent;
    const bool allocate = request.nAllocate == 1;
    // Every reservation is opened afresh, so the one of this volume is held
    // by the table when the release takes it.
    context.volumes.ReopenHolders();
    std::this_thread::sleep_for(800ms);

    int rc = result::kRefused;
    if (const _DEVICE_PARTITION* volume = FindListedVolume(job.partitions, letter)) {
        OverProvProgressTarget target{&job, allocate ? kJobOverProvAllocate : kJobOverProvRelease};
        record.machine.onBattery = [&job] { return job.OnBattery(); };
        record.machine.keepAwake = [&job] { job.Step(); };
        record.machine.cancelled = [&job] { return job.CancelFlag() != 0; };
        platform::OsFile scratch;
        rc = RunOverProvision(record, *volume, HolderOf(context.volumes, letter, scratch), percent, allocate, OverProvProgress,
                              &target, 0);
        if (job.CancelFlag()) rc = result::kJobCancelled;
        // The target lives on this stack: the record reports to nobody later.
        record.callback = nullptr;
        record.user = nullptr;
    }
    // A failed allocation has removed what it made; a reservation that was
    // there before stays, held again below.
    const int32_t status = OverProvResultCode(rc, false);
    context.Log(allocate ? kLogOverProvAllocate : kLogOverProvRelease, letter, status);
    context.volumes.ReopenHolders();
    return {.result = {status, disk, letter}};
}

}  // namespace care::host
