// The diagnostic scan's thread: runs the drive's own SMART self-test, short
// or extended, follows it every 2 seconds to its end, and stores and logs
// the outcome (5000-5009, a device code, 2002 cancelled, 1010 on battery).
#pragma once

#include "agent/jobs/job_bodies.h"
#include "agent/jobs/scan/scan_pace.h"

namespace care::host {

class CZelSSDSvcApp;

// The body between the common start and end of the job frame; `request` is
// the copy of request 9 (disk at word 3, 1 short / 0 extended at word 4).
void ScanThread(CZelSSDSvcApp& app, const JobRequestCopy& request, ScanPace& pace);

}  // namespace care::host
