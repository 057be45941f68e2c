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
#include <utility>
#include <vector>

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

// Looks at what holds something another waits for, look after look: for
// how long it has stayed stopped, seen so at every look without running in
// between (a live thread traced by a debugger is seen stopped at many a
// look, but runs between its stops). A look that does not find it stopped,
// or a look at another, starts over.
class StoppedStretch {
public:
    using Clock = std::chrono::steady_clock;

    // Looks at thread `tid` alone (a thread that holds what no other thread
    // of its process can let go of): how long it has stayed stopped; zero
    // when this look did not find it stopped.
    Clock::duration Look(int32_t tid, Clock::time_point now);
    // Looks at every thread of process `pid` (a holder of what any of its
    // threads can let go of): stopped only when all of them are, none having
    // run since the last look, and the same threads as then. A debugger in
    // non-stop mode holds one thread while the others run on.
    Clock::duration LookAtProcess(int32_t pid, Clock::time_point now);
    void Reset() { since_.reset(); }

private:
    // Each thread seen and its switches, in the order of the thread ids.
    using Seen = std::vector<std::pair<int32_t, uint64_t>>;
    // Goes on with the stretch when this look (seen_) saw what the last one
    // did; starts a new one otherwise.
    Clock::duration Judge(Clock::time_point now);

    Seen seen_, last_;
    std::optional<Clock::time_point> since_;
};

}  // namespace care::platform
