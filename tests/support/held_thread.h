// One thread of another process held as a debugger in non-stop mode holds
// it: seized and interrupted (PTRACE_SEIZE, PTRACE_INTERRUPT), in a tracing
// stop ('t'), while the process's other threads run on.
// A tracer's requests come from the thread that seized: the object is made,
// released and destroyed on one thread.
#pragma once

#include <sys/types.h>

namespace care::test {

class HeldThread {
public:
    HeldThread() = default;
    // Holds thread `tid` of process `pid`, once it is in its stop.
    HeldThread(pid_t pid, pid_t tid);
    HeldThread(const HeldThread&) = delete;
    HeldThread& operator=(const HeldThread&) = delete;
    ~HeldThread() { Release(); }

    bool held() const { return tid_ > 0; }
    // Lets it go on. One that ended while held (its process ended) is
    // collected, as its tracer must, unless it is the process's main
    // thread: that one is its parent's to collect.
    void Release();

private:
    pid_t pid_ = 0;
    pid_t tid_ = 0;
};

}  // namespace care::test
