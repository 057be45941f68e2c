// The diagnostic scan's thread: runs the drive's own SMART self-test, short
// or extended, follows it every 2 seconds to its end, and stores and logs
// the outcome (5000-5009, a device code, 2002 cancelled, 1010 on battery).
#pragma once

#include "agent/jobs/job_context.h"

namespace care::host {

// The body between the common start and end of the job frame, on request
// 9's record (nMode 1 short, 0 extended); it waits by the context's pace.
JobOutcome ScanThread(JobContext& context);

}  // namespace care::host
