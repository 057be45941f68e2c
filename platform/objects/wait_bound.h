// The bound of this thread's waits on what another process holds, for
// waits that no caller can hand a timeout: the object namespace lock, which
// every create, open, probe and last close of a named object takes.
//
// A caller with a time limit of its own (a call of the client library) sets
// a WaitBound for as long as it runs: such waits then end by its deadline,
// so a live holder is waited for as long as the call may wait and never
// longer. Without one, each wait keeps a bound of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace care::platform {

// Told by a wait for the namespace lock of its holder: with `gaveUp` false
// once the holder (its process id) has been seen stopped, every thread of
// it at every look, for a moment, once for each holder; with `gaveUp` true
// when the wait ends at the deadline without the lock (the holder last
// seen, 0 when none was known).
using HolderNotice = std::function<void(int32_t holder, bool gaveUp)>;

class WaitBound {
public:
    using Clock = std::chrono::steady_clock;

    // Waits end by `deadline`; a holder found stopped is given up on after
    // a moment, as it holds whatever it held until it goes on.
    explicit WaitBound(Clock::time_point deadline) : WaitBound(deadline, {}) {}
    // Waits end by `deadline` whatever their holder does: a stopped one is
    // told of to `notice` and waited for all the same, for a caller that
    // would rather wait out a debugger than fail (the service's start).
    WaitBound(Clock::time_point deadline, HolderNotice notice);
    // The bound set before this one holds again.
    ~WaitBound();
    WaitBound(const WaitBound&) = delete;
    WaitBound& operator=(const WaitBound&) = delete;

    Clock::time_point Deadline() const { return deadline_; }
    const HolderNotice& Notice() const { return notice_; }

    // The bound of this thread's waits now; null when none is set.
    static const WaitBound* Current();

private:
    Clock::time_point deadline_;
    HolderNotice notice_;
    const WaitBound* outer_;
};

}  // namespace care::platform
