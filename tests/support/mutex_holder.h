// A second process that owns a named mutex until it is killed (the mutex is
// then abandoned), as a job or an erase in another process would; or one
// that locks it once, as a client stopped within its lock or unlock.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"

namespace care::test {

// How many lockers hold or wait for the named mutex now (0 when it does not
// exist): a test waits for a call to queue instead of giving it time.
int LockersOf(std::string_view name);

// Whether process `pid` holds or waits for a ticket of the named mutex.
bool InQueueOf(std::string_view name, int pid);

class MutexHolder {
public:
    explicit MutexHolder(std::string_view name) : MutexHolder(Start(name)) {}
    MutexHolder(MutexHolder&&) = default;
    // True once the child owns the mutex.
    bool held() const { return held_; }
    // Kills the child; its mutex goes with it.
    void Release() { child_.Kill(); }

private:
    MutexHolder(ChildProcess child, bool held) : child_(std::move(child)), held_(held) {}
    static MutexHolder Start(std::string_view name);

    ChildProcess child_;
    bool held_;
};

// One run of the holder program that locks and unlocks once (see
// holder/mutex_holder_main.cpp), its steps told on a notice, optionally
// stopped at a stop point of its lock or unlock.
class MutexVisitor {
public:
    // Runs `care_mutex_holder args...`, armed to stop at `stopAt` when not
    // empty.
    explicit MutexVisitor(const std::vector<std::string>& args, const std::string& stopAt = {});
    pid_t Pid() const { return child_.Pid(); }
    // True once it is stopped (at its stop point, or by a signal).
    bool Stopped() const;
    // Continues it after a stop.
    void Continue();
    // Its next step ('L', 'T', 'U' or 'F'), or 0 when none came within `wait`.
    char NextStep(std::chrono::milliseconds wait) { return steps_.Take(wait); }
    int Wait() { return child_.Wait(); }
    void Kill() { child_.Kill(); }

private:
    Notice steps_;
    ChildProcess child_;
};

}  // namespace care::test
