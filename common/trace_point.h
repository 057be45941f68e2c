// Orders the caller behind any process that holds the suite-wide trace mutex
// "Global\Riririd": waits for it and releases it at once. It guards nothing,
// so every wait for it is bounded and the caller goes on after it.
#pragma once

#include <chrono>

namespace care {

// The hold limit of every handle of the trace mutex: a caller that made no
// progress in it for this long (stopped while holding it, or at the head of
// its queue) is passed over. A caller holds it for one lock and one unlock,
// so anything that stays this long is stopped or starved; short, so that
// the service's worker loses no more than this once per stopped client; and
// nothing is lost when a starved one is passed over.
inline constexpr std::chrono::milliseconds kTraceHoldLimit{100};

// Waits at most the process's trace wait (SetTraceWait) for the trace mutex
// and releases it; returns 1. A caller with a time limit of its own waits
// no longer than until `deadline`.
int TracePoint(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// How long this process's trace points wait for a holder that is not passed
// over (one that set no hold limit) before they go on. Clients keep the
// order behind such a holder for as long as a call may take (the default);
// the service waits no longer than the hold limit, so its worker never
// stalls on a client.
void SetTraceWait(std::chrono::milliseconds wait);

}  // namespace care
