// The two job requests of the tray window: the job status it polls and
// the cancel of its menu and of a suspend.
#pragma once

#include "common/job_records.h"

namespace care::notifier {

class TrayJobs {
public:
    virtual ~TrayJobs() = default;
    virtual int GetStatus(host::_TRIM_STATUS& status);   // request 1
    virtual int Cancel();                                // request 3
};

}  // namespace care::notifier
