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
    if (!r.Covers(kCountOffset, sizeof(uint32_t)) || !ready || app.jobPartitions.empty()) {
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
    CopyLayout(app, r, app.trimLayoutReady.load() == 1, app.trimLayout);
}

void GetOverProvLayout(CZelSSDSvcApp& app, RequestView& r) {
    CopyLayout(app, r, app.overProvLayoutReady.load() == 1, app.overProvLayout);
}

void ResetTrimStatus(CZelSSDSvcApp& app, RequestView& r) {
    if (app.releaseTrimWork) app.releaseTrimWork(app);
    app.trimLayoutReady = 0;
    app.trimResult = _TRIM_RESULT{};
    app.jobState = 0;
    r.SetStatus(result::kServiceOk);
}

void GetTrimResult(CZelSSDSvcApp& app, RequestView& r) {
    // The table is only stable while no job runs; a job that was accepted
    // but has not reported a state yet counts as running.
    auto out = RecordBytes(r, kTrimResultOffset, sizeof(_TRIM_RESULT));
    if (app.jobState.load() != 0 || app.jobRunning.load() != 0 || out.size() != sizeof(_TRIM_RESULT)) {
        r.SetStatus(result::kRefused);
        return;
    }
    std::memcpy(out.data(), &app.trimResult, sizeof(_TRIM_RESULT));
    r.SetStatus(result::kServiceOk);
}

}  // namespace care::host
