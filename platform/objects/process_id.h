// Ids of this process and its threads, and whether another process lives:
// what the named objects record of their holders and the request road of
// its client.
// The ids are asked for on every lock, unlock and request: they are kept
// after the first ask (one system call each) and forgotten in the child of
// a fork.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace care::platform {

int32_t CurrentProcessId();
int32_t CurrentThreadId();

// Whether process `pid` exists (one we may not signal counts as alive).
bool ProcessAlive(int32_t pid);

// Whether thread `tid` of process `pid` exists.
bool ThreadAlive(int32_t pid, int32_t tid);

// One look at thread (or process) `tid` in /proc: its state letter ('R'
// running, 'S' asleep, 'T' stopped by a signal, 't' held by a debugger…),
// and how many times it has left a processor so far. A thread that ran between two
// looks has left one at least once in between (a traced one at each stop),
// so equal counts in stopped looks mean it stayed stopped.
struct ThreadLook {
    char state = 0;
    uint64_t switches = 0;

    bool Stopped() const { return state == 'T' || state == 't'; }
};

// Nothing when it cannot be looked at (gone, say).
std::optional<ThreadLook> LookAtThread(int32_t tid);

// Looks at a thread that holds something another waits for, look after
// look: for how long it has stayed stopped, seen so at every look without
// running in between (a live thread traced by a debugger is seen stopped at
// many a look, but runs between its stops). A look that does not find it
// stopped, or a look at another thread, starts over.
class StoppedStretch {
public:
    // Looks at `tid` now: how long it has stayed stopped; zero when this
    // look did not find it stopped.
    std::chrono::steady_clock::duration Look(int32_t tid, std::chrono::steady_clock::time_point now);
    void Reset() { since_.reset(); }

private:
    int32_t tid_ = 0;
    uint64_t switches_ = 0;
    std::optional<std::chrono::steady_clock::time_point> since_;
};

}  // namespace care::platform
