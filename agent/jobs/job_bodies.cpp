#include "agent/jobs/job_bodies.h"

#include <memory>

#include "agent/jobs/erase/erase_thread.h"
#include "agent/jobs/overprov/over_prov_file.h"
#include "agent/jobs/overprov/over_prov_thread.h"
#include "agent/host/service_app.h"
#include "agent/jobs/scan/scan_thread.h"
#include "agent/jobs/trim/trim_thread.h"

namespace care::host {

JobBodies DefaultJobBodies() {
    JobBodies b;
    // The engines live as long as the service's bodies; their fillers go with them.
    auto engines = std::make_shared<TrimEngines>();
    b.trim = [engines](CZelSSDSvcApp& app, const JobRequestCopy& request) {
        app.job.releaseTrimWork = [engines] { engines->DeleteAll(); };
        TrimThread(app.job, *engines, request);
    };
    // The plain over-provisioning works with the first engine of the TRIM set.
    b.overProv = [engines](CZelSSDSvcApp& app, const JobRequestCopy& request) {
        OverProvThread(app, engines->At(0), request);
    };
    b.scan = [](CZelSSDSvcApp& app, const JobRequestCopy& request) {
        JobScanPace pace(app.job);
        ScanThread(app, request, pace);
    };
    b.erase = [](CZelSSDSvcApp& app, const JobRequestCopy& request) { EraseThread(app, request); };
    // The extended job's engine keeps an analysis's file for the run that sends.
    auto overProvEx = std::make_shared<CTrimJob>();
    b.overProvEx = [overProvEx](CZelSSDSvcApp& app, const JobRequestCopy& request) {
        app.job.releaseOverProvWork = [overProvEx] { ReleaseOverProvRecord(*overProvEx, true); };
        OverProvExThread(app, *overProvEx, request);
    };
    return b;
}

}  // namespace care::host
