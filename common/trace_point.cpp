#include "common/trace_point.h"

#include <algorithm>
#include <atomic>

#include "common/object_names.h"
#include "common/request_block.h"
#include "platform/objects/named_objects.h"

namespace care {

namespace {

std::atomic<int64_t> traceWaitMs{kClientCallLimit.count()};

}  // namespace

int TracePoint(std::chrono::steady_clock::time_point deadline) {
    // Each program keeps its handle for its whole life.
    static auto mutex = [] {
        auto m = platform::NamedMutex::Create(names::kTraceMutex, false);
        if (m) m->SetHoldLimit(kTraceHoldLimit);
        return m;
    }();
    // Nobody there to come after: locking and letting go at once would
    // change nothing, and costs a few shared lines moved between processes.
    if (mutex && !mutex->LooksFree()) {
        auto wait = std::chrono::milliseconds(traceWaitMs.load(std::memory_order_relaxed));
        if (deadline != std::chrono::steady_clock::time_point::max()) {
            const auto left = deadline - std::chrono::steady_clock::now();
            wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(0), wait);
        }
        const auto r = mutex->Lock(wait);
        if (r == platform::WaitResult::Signaled || r == platform::WaitResult::Abandoned) mutex->Unlock();
    }
    return 1;
}

void SetTraceWait(std::chrono::milliseconds wait) { traceWaitMs.store(wait.count(), std::memory_order_relaxed); }

}  // namespace care
