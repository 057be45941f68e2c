// A bounded busy wait for what another process writes into shared memory
// within microseconds: the answer in the request block, or the next request
// right after an answer. Sleeping on a futex instead costs two context
// switches, and when the two processes sit on different CPUs a wake-up of
// the other CPU on top, several times the work of a request that moves
// 32 KiB. The spin pays only while the other process runs on another CPU:
// on the same CPU it would keep that process from running, so the callers
// spin only when the CPUs the two last ran on differ.
#pragma once

#include <sched.h>

#include <chrono>
#include <cstdint>

#include "platform/objects/futex.h"

namespace care::platform {

// The CPU the calling thread runs on now; -1 when unknown.
inline int32_t CurrentCpu() { return static_cast<int32_t>(sched_getcpu()); }

// Whether a process last seen on `otherCpu` can run while we spin.
inline bool OnAnotherCpu(int32_t otherCpu) {
    const int32_t mine = CurrentCpu();
    return otherCpu >= 0 && mine >= 0 && otherCpu != mine;
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// One side's spinning: at most `bound` per wait, only while the other
// process last ran on another CPU, and not at all for the next few waits
// after a spin that ran out (the other process was descheduled, or has
// moved onto our CPU): a miss then costs its bound once in a while.
class Spinner {
public:
    explicit Spinner(std::chrono::nanoseconds bound) : boundNs_(bound.count()) {}

    // Calls `done` until it returns true (then true) or the spin ends.
    template <class Done>
    bool Wait(Done&& done, int32_t otherCpu) {
        if (done()) return true;
        if (skip_ > 0) {
            --skip_;
            return false;
        }
        if (!OnAnotherCpu(otherCpu)) return false;
        const int64_t until = MonotonicNowNs() + boundNs_;
        for (;;) {
            // A look is a load or two; the clock is read every few of them.
            for (int i = 0; i < 64; ++i) {
                CpuRelax();
                if (done()) return true;
            }
            if (MonotonicNowNs() >= until) {
                skip_ = kSkipAfterMiss;
                return false;
            }
        }
    }

private:
    static constexpr int kSkipAfterMiss = 2;
    int64_t boundNs_;
    int skip_ = 0;
};

}  // namespace care::platform
