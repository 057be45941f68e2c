// care_mutex_holder NAME: takes the named mutex, says so by writing a byte
// to descriptor 3, and holds it until killed (the mutex is then abandoned).
// care_mutex_holder NAME LIMIT_MS once|stop: locks the named mutex once
// through a handle with that hold limit and unlocks it (`stop`: stops
// itself with SIGSTOP in between, while it owns the mutex), then ends.
// care_mutex_holder --trace: passes the suite's trace point once, then ends
// (it locks the trace mutex only when somebody holds or waits for it).
// The last two write a byte to descriptor 3 for each step: 'L' locked, 'T'
// the lock failed or timed out, 'U' unlocked, 'F' the unlock returned false.
// Armed through CARE_STOP_AT (the test build's stop points), any of them
// stops at that point of its lock or unlock.
// A program of its own, started by fork and exec: a forked copy of a test
// process that has other threads may find a lock of the allocator held by
// a thread that did not come along, and wait for it forever.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "common/trace_point.h"
#include "platform/objects/named_objects.h"

namespace {

using care::platform::WaitResult;

void Tell(char step) { (void)!write(3, &step, 1); }

int LockOnce(const char* name, const char* limitMs, bool stop) {
    auto mutex = care::platform::NamedMutex::Create(name, false);
    if (!mutex) return 1;
    mutex->SetHoldLimit(std::chrono::milliseconds(std::atoi(limitMs)));
    // A hang guard: a test that needs it longer has failed already.
    const WaitResult r = mutex->Lock(std::chrono::seconds(60));
    if (r != WaitResult::Signaled && r != WaitResult::Abandoned) {
        Tell('T');
        return 0;
    }
    Tell('L');
    if (stop) raise(SIGSTOP);
    Tell(mutex->Unlock() ? 'U' : 'F');
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--trace") {
        care::TracePoint();
        Tell('U');
        return 0;
    }
    if (argc == 4) {
        const std::string mode = argv[3];
        if (mode != "once" && mode != "stop") return 2;
        return LockOnce(argv[1], argv[2], mode == "stop");
    }
    if (argc != 2) return 2;
    auto mutex = care::platform::NamedMutex::Create(argv[1], false);
    if (!mutex || mutex->Lock(std::nullopt) != WaitResult::Signaled) return 1;
    const char c = 1;
    if (write(3, &c, 1) != 1) return 1;
    for (;;) pause();
}
