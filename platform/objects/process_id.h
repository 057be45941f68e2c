// Ids of this process and its threads, and whether another process lives:
// what the named objects record of their holders and the request road of
// its client.
// The ids are asked for on every lock, unlock and request: they are kept
// after the first ask (one system call each) and forgotten in the child of
// a fork.
#pragma once

#include <cstdint>
#include <optional>

namespace care::platform {

int32_t CurrentProcessId();
int32_t CurrentThreadId();

// Whether process `pid` exists (one we may not signal counts as alive).
bool ProcessAlive(int32_t pid);

// Whether thread `tid` of process `pid` exists.
bool ThreadAlive(int32_t pid, int32_t tid);

// The state letter of thread (or process) `tid` as /proc tells it ('R'
// running, 'S' asleep, 'T' stopped by a signal, 't' held by a debugger…);
// 0 when it cannot be looked at.
char ThreadState(int32_t tid);

// Whether thread `tid` (of any process) is stopped: by a signal, or held by
// a debugger.
bool ThreadStopped(int32_t tid);

// One look at thread (or process) `tid` in /proc: its state letter, and how
// many times it has left a processor so far. A thread that ran between two
// looks has left one at least once in between (a traced one at each stop),
// so equal counts in stopped looks mean it stayed stopped.
struct ThreadLook {
    char state = 0;
    uint64_t switches = 0;

    bool Stopped() const { return state == 'T' || state == 't'; }
};

// Nothing when it cannot be looked at (gone, say).
std::optional<ThreadLook> LookAtThread(int32_t tid);

}  // namespace care::platform
