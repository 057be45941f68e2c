// The over-provisioning job threads: the plain job of request 8 and the
// extended job of request 28 (analysis, layout map, temporary name).
#pragma once

#include "agent/jobs/job_bodies.h"
#include "agent/jobs/trim/trim_job.h"

namespace care::host {

// Request 8's body: `record` is the first engine of the TRIM set; the
// request copy holds disk, letter, percent and allocate at words 3-6.
void OverProvThread(CZelSSDSvcApp& app, CTrimJob& record, const JobRequestCopy& request);

// Request 28's body: `record` is the extended job's own engine, kept between
// an analysis and the run that sends; options at word 7.
void OverProvExThread(CZelSSDSvcApp& app, CTrimJob& record, const JobRequestCopy& request);

}  // namespace care::host
