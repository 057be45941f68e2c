#include "agent/host/job_queries.h"

#include <cstring>

#include "agent/host/request_drive.h"
#include "agent/host/service_app.h"
#include "common/request_records.h"

namespace care::host {

namespace {

constexpr std::size_t kCountOffset = offsetof(LayoutRequest, nCount);
constexpr std::size_t kCellsOffset = offsetof(LayoutRequest, cells);
constexpr std::size_t kTrimResultOffset = offsetof(TrimResultRequest, result);

// Copies as many cells as the request asks for. The count must be 1..700
// and its cells must fit the record, else 255; so must the map be ready and
// the job's volume list be non-empty.
void CopyLayout(const CZelSSDSvcApp& app, RequestView& r, bool ready, const LayoutMap& map) {
    if (!r.Covers(kCountOffset, sizeof(uint32_t)) || !ready || app.job.partitions.empty()) {
        r.SetStatus(result::kRefused);
        return;
    }
    // Taken unsigned, a negative count is far above the map's size.
    const uint32_t count = r.U32(kCountOffset);
    auto cells = RecordBytes(r, kCellsOffset, count);
    if (count == 0 || count > kLayoutCells || cells.size() != count) {
        r.SetStatus(result::kRefused);
        return;
    }
    std::memcpy(cells.data(), map.data(), count);
    r.SetStatus(result::kServiceOk);
}

}  // namespace

void GetTrimLayout(CZelSSDSvcApp& app, RequestView& r) {
    CopyLayout(app, r, app.job.trimLayoutReady.load() == 1, app.job.trimLayout);
}

void GetOverProvLayout(CZelSSDSvcApp& app, RequestView& r) {
    CopyLayout(app, r, app.job.overProvLayoutReady.load() == 1, app.job.overProvLayout);
}

// Never under a running job: it may be using the fillers and maps.
void ResetTrimStatus(CZelSSDSvcApp& app, RequestView& r) {
    MaintenanceJob& job = app.job;
    if (job.Running()) {
        r.SetStatus(result::kRefused);
        return;
    }
    if (app.jobBodies.releaseTrimWork) app.jobBodies.releaseTrimWork();
    for (CFreeSpaceScan& scan : job.scans) scan.Clear();
    job.trimLayoutReady = 0;
    job.trimResult = _TRIM_RESULT{};
    job.state = kJobIdle;
    r.SetStatus(result::kServiceOk);
}

void GetTrimResult(CZelSSDSvcApp& app, RequestView& r) {
    // The table is only stable while no job runs; a job that was accepted
    // but has not reported a state yet counts as running.
    auto out = RecordBytes(r, kTrimResultOffset, sizeof(_TRIM_RESULT));
    if (app.job.state.load() != kJobIdle || app.job.Running() || out.size() != sizeof(_TRIM_RESULT)) {
        r.SetStatus(result::kRefused);
        return;
    }
    std::memcpy(out.data(), &app.job.trimResult, sizeof(_TRIM_RESULT));
    r.SetStatus(result::kServiceOk);
}

}  // namespace care::host
