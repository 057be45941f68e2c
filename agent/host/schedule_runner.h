// The service's scheduler: on every 302nd idle pass of the worker it looks at
// the stored optimise and scan schedules of each present drive and starts at
// most one due job through the same starters as the client requests.
#pragma once

#include "planner/schedule_record.h"

namespace care::host {

class CZelSSDSvcApp;

// How long after its next run a schedule still counts as on time.
inline constexpr int64_t kScheduleWindowMinutes = 20;

// One pass at the local time `now` (taken once for the whole pass).
void RunSchedules(CZelSSDSvcApp& app, const SYSTEMTIME& now);
// One pass at the local clock's time.
void RunSchedules(CZelSSDSvcApp& app);

}  // namespace care::host
