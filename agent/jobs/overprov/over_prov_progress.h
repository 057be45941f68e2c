// Progress callbacks of the over-provisioning jobs and what both jobs share:
// the volume of the request, the holder slot of its letter, and the mapping
// of engine results to the 40xx family.
#pragma once

#include <cstdint>
#include <vector>

#include "agent/command/volume_info.h"
#include "agent/jobs/job_context.h"
#include "agent/jobs/maintenance_job.h"
#include "platform/system/os_file.h"

namespace care::host {

// What the callbacks write to: the job, and the state their phase shows
// (4 release, 5 allocate, 8 analysis).
struct OverProvProgressTarget {
    MaintenanceJob* job = nullptr;
    int32_t state = kJobOverProvAllocate;
};

// Engine events: the letter is stored (events without one leave it); event 4
// sets the state and percent. Answers the cancel flag.
int OverProvProgress(int event, int32_t letter, uint64_t value, void* user);
// The extended job's: the same, its state chosen by the request's options.
int OverProvExProgress(int event, int32_t letter, uint64_t value, void* user);
// Free-space scan of the extended job: state 8, percent of the clusters read.
int OverProvExLayoutProgress(int event, int32_t letter, uint64_t total, uint64_t done, void* user);

// The listed volume with this letter index, or null.
const _DEVICE_PARTITION* FindListedVolume(const std::vector<_DEVICE_PARTITION>& volumes, int32_t letter);
// The holder slot of a letter index; an empty scratch slot for one out of range.
platform::OsFile& HolderOf(JobVolumes& volumes, int32_t letter, platform::OsFile& scratch);

// 4000 + (result % 100); with keepJobCodes the service's 20xx codes stay.
int32_t OverProvResultCode(int result, bool keepJobCodes);

}  // namespace care::host
