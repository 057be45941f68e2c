#include "agent/jobs/job_bodies.h"

#include <memory>

#include "agent/jobs/erase/erase_thread.h"
#include "agent/jobs/overprov/over_prov_file.h"
#include "agent/jobs/overprov/over_prov_thread.h"
#include "agent/jobs/scan/scan_thread.h"
#include "agent/jobs/trim/trim_thread.h"

namespace care::host {

JobBodies DefaultJobBodies() {
    JobBodies b;
    // The engines live as long as the service's bodies; their fillers go with them.
    auto engines = std::make_shared<TrimEngines>();
    b.trim = [engines](JobContext& context) { return TrimThread(context, *engines); };
    b.releaseTrimWork = [engines] { engines->DeleteAll(); };
    // Each over-provisioning job has an engine of its own; the extended
    // job's keeps an analysis's file for the run that sends.
    auto overProv = std::make_shared<CTrimJob>();
    b.overProv = [overProv](JobContext& context) { return OverProvThread(context, *overProv); };
    auto overProvEx = std::make_shared<CTrimJob>();
    b.overProvEx = [overProvEx](JobContext& context) { return OverProvExThread(context, *overProvEx); };
    b.releaseOverProvWork = [overProvEx] { ReleaseOverProvRecord(*overProvEx, true); };
    b.scan = [](JobContext& context) { return ScanThread(context); };
    b.erase = [](JobContext& context) { return EraseThread(context); };
    return b;
}

}  // namespace care::host
