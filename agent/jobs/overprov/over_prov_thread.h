// The over-provisioning job threads: the plain job of request 8 and the
// extended job of request 28 (analysis, layout map, temporary name).
#pragma once

#include "agent/jobs/job_context.h"
#include "agent/jobs/trim/trim_job.h"

namespace care::host {

// Request 8's body: `record` is the plain job's own engine.
JobOutcome OverProvThread(JobContext& context, CTrimJob& record);

// Request 28's body: `record` is the extended job's own engine, kept between
// an analysis and the run that sends.
JobOutcome OverProvExThread(JobContext& context, CTrimJob& record);

}  // namespace care::host
