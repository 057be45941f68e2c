// The service's table of drives and volumes as the jobs reach it: the
// reservation files it holds, and the disk letters of a log entry.
#pragma once

#include "agent/jobs/job_context.h"

namespace care::host {

class CZelSSDSvcApp;

class ServiceJobVolumes final : public JobVolumes {
public:
    explicit ServiceJobVolumes(CZelSSDSvcApp& app) : app_(app) {}

    platform::OsFile* Holder(int32_t letter) override;
    void ReopenHolders() override;
    // Read under the device semaphore, since the worker may be refreshing
    // the table meanwhile; the flag alone when the table stays busy.
    int32_t DiskLetters(int32_t disk) override;

private:
    CZelSSDSvcApp& app_;
};

}  // namespace care::host
