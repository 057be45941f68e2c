#include "common/trace_point.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

#include "common/object_names.h"
#include "common/request_block.h"
#include "platform/objects/named_objects.h"

namespace care {

namespace {

std::atomic<int64_t> traceWaitMs{kClientCallLimit.count()};

// The process's handle of the trace mutex, kept for its whole life once
// made; null while it could not be (another process held the object
// namespace past the wait's bound), and then tried again at the next
// trace point.
platform::NamedMutex* TraceMutex() {
    static std::optional<platform::NamedMutex> mutex;
    static std::atomic<bool> made{false};
    static std::mutex making;
    if (made.load(std::memory_order_acquire)) return &*mutex;
    // Another thread of ours making it now: this trace point goes on
    // without (it guards nothing), rather than wait on what it waits for.
    const std::unique_lock lock(making, std::try_to_lock);
    if (!lock.owns_lock()) return nullptr;
    if (!mutex) {
        mutex = platform::NamedMutex::Create(names::kTraceMutex, false);
        if (!mutex) return nullptr;
        mutex->SetHoldLimit(kTraceHoldLimit);
        made.store(true, std::memory_order_release);
    }
    return &*mutex;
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
