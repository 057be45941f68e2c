#include "agent/host/job_bodies.h"

#include <memory>

#include "agent/host/job_log.h"
#include "agent/host/service_app.h"
#include "agent/host/trim_thread.h"
#include "common/result_codes.h"

namespace care::host {

namespace {

// Jobs whose engines come later end as refused, with their result stored
// (and the over-provisioning's logged, as a failed job's would be).
void OverProvBody(CZelSSDSvcApp& app, const JobRequestCopy& request) {
    const int32_t status = app.job.CancelFlag() ? result::kJobCancelled : 4000 + result::kRefused % 100;
    app.job.overProvResult.Store(status, request[3], request[4]);
    LogJob(ReadJobDrive(request[3]), request[6] == 1 ? kLogOverProvAllocate : kLogOverProvRelease,
           request[4], status);
}

void ScanBody(CZelSSDSvcApp& app, const JobRequestCopy& request) {
    MaintenanceJob& job = app.job;
    job.Progress(request[4] == 1 ? kJobScanShort : kJobScanExtended, 0, job.letter.load());
    job.scanResult.Store(job.CancelFlag() ? result::kJobCancelled : result::kRefused, 0, 0);
}

}  // namespace

JobBodies DefaultJobBodies() {
    JobBodies b;
    // The engines live as long as the service's bodies; their fillers go with them.
    auto engines = std::make_shared<TrimEngines>();
    b.trim = [engines](CZelSSDSvcApp& app, const JobRequestCopy& request) {
        app.job.releaseTrimWork = [engines] { engines->DeleteAll(); };
        TrimThread(app.job, *engines, request);
    };
    b.overProv = OverProvBody;
    b.scan = ScanBody;
    b.erase = [](CZelSSDSvcApp& app, const JobRequestCopy&) { app.job.eraseResult = result::kRefused; };
    b.overProvEx = [](CZelSSDSvcApp& app, const JobRequestCopy& request) {
        // The analysis option leaves no log entry.
        if (request[7] & 2) {
            app.job.overProvResult.Store(app.job.CancelFlag() ? result::kJobCancelled : 4000 + result::kRefused % 100,
                                         request[3], request[4]);
            return;
        }
        OverProvBody(app, request);
    };
    return b;
}

}  // namespace care::host
