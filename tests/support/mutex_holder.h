// A second process that owns a named mutex until it is killed (the mutex is
// then abandoned), as a job or an erase in another process would.
#pragma once

#include <string>
#include <string_view>

#include "support/child_process.h"

namespace care::test {

// How many lockers hold or wait for the named mutex now (0 when it does not
// exist): a test waits for a call to queue instead of giving it time.
int LockersOf(std::string_view name);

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

}  // namespace care::test
