#include "common/trace_point.h"

#include <algorithm>
#include <atomic>

#include "common/object_names.h"
#include "common/request_block.h"
#include "platform/objects/kept_handle.h"
#include "platform/objects/named_objects.h"

namespace care {

namespace {

std::atomic<int64_t> traceWaitMs{kClientCallLimit.count()};

// The process's handle of the trace mutex. A thread that finds another of
// ours making it goes on without (it guards nothing), rather than wait on
// what it waits for.
platform::NamedMutex* TraceMutex() {
    static platform::KeptHandle<platform::NamedMutex> mutex;
    return mutex.Get(std::chrono::steady_clock::now(), [] {
        auto m = platform::NamedMutex::Create(names::kTraceMutex, false);
        if (m) m->SetHoldLimit(kTraceHoldLimit);
        return m;
    });
}

}  // namespace

int TracePoint(std::chrono::steady_clock::time_point deadline) {
    platform::NamedMutex* mutex = TraceMutex();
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
