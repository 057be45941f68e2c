// A process that holds the lock of the object namespace, as one caught
// inside a create, open or probe of a named object would (the program
// care_namespace_holder beside the tests): stopped, busy with system calls
// under strace (a live process that strace shows stopped at each of them),
// asleep for a while, or until it is killed. Or one whose second thread
// holds it while a debugger holds one of its threads (see HeldThread).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/held_thread.h"

namespace care::test {

class NamespaceHolder {
public:
    enum class Way {
        Stopped,
        BusyTraced,
        Asleep,
        Held,
        // Two threads, the second holding the lock:
        MainHeldWorkerSpins,    // the main thread held, the other spinning
        MainHeldWorkerCalls,    // the main thread held, the other making system calls
        WorkerHeldMainAsleep,   // the other held, the main thread asleep, then ending the process
        StoppedWithWorker,      // both stopped (SIGSTOP)
    };

    // Starts it on the namespace in `objects` (which must exist, with its
    // lock file: make an object there first) and waits until it holds the
    // lock, and for a stopped or held way until it is. Busy, asleep or
    // spinning, it lets go (or ends) `length` after it took the lock. A
    // thread held by this thread: the holder is made, continued, waited for
    // and destroyed on it.
    NamespaceHolder(const std::filesystem::path& objects, Way way,
                    std::chrono::milliseconds length = std::chrono::milliseconds(0));
    NamespaceHolder(const NamespaceHolder&) = delete;
    NamespaceHolder& operator=(const NamespaceHolder&) = delete;
    ~NamespaceHolder();

    // The holder's process id (under strace, of the traced process) once it
    // holds the lock as asked; 0 when it did not.
    pid_t Pid() const { return pid_; }
    // Lets a stopped or held holder go on: it lets go of the lock and ends.
    void Continue();
    // Waits for it to end: its exit status (see ChildProcess::Wait).
    int Wait();

    // strace is installed (the tests of a traced holder need it).
    static bool CanTrace();

private:
    int report_ = -1;   // read end of the report pipe (set up before the child starts)
    ChildProcess child_;
    std::optional<HeldThread> held_;   // let go before the child is killed
    pid_t pid_ = 0;
};

const char* WayName(NamespaceHolder::Way way);

}  // namespace care::test
