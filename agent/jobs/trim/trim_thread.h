// The TRIM job's thread: the analysis run (free-space scan, preparation of
// every volume, the layout map) and the sending run, over the NTFS volumes
// of one disk, with one engine per listed volume.
#pragma once

#include <array>
#include <memory>

#include "agent/jobs/job_context.h"
#include "agent/jobs/maintenance_job.h"
#include "agent/jobs/trim/trim_job.h"

namespace care::host {

// One engine per place in the volume list; their fillers are deleted when
// the set goes (the service's end).
struct TrimEngines {
    TrimEngines() = default;
    // The job the engines report to may be gone already: they report nothing more.
    ~TrimEngines();
    TrimEngines(const TrimEngines&) = delete;
    TrimEngines& operator=(const TrimEngines&) = delete;

    std::array<std::unique_ptr<CTrimJob>, kTrimResultEntries> jobs;
    CTrimJob& At(std::size_t i);
    // Deletes every filler (request 6, the end of a sending run).
    void DeleteAll();
};

// The body between the common start and end of the job frame, on request
// 2's record (nMode 1: the analysis). Its outcome is the result table,
// carried on from the last run.
JobOutcome TrimThread(JobContext& context, TrimEngines& engines);

}  // namespace care::host
