// Keeping the machine awake while a maintenance job runs: a logind sleep and
// idle inhibitor held for the job where logind runs, and a step call for each
// unit of work (the job's "I am still busy" signal).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace care::platform {

class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    // Takes the inhibitor for the running job; Release gives it back.
    virtual void Hold(const std::string& who, const std::string& why) = 0;
    virtual void Release() = 0;
    // One step of work; the held inhibitor already covers it, so it is only
    // counted.
    virtual void Step() = 0;
};

// logind's inhibitor through systemd-inhibit (a child that holds the lock
// until it is ended) where logind runs; where it does not, holding is a
// no-op that is counted.
class SystemKeepAwake final : public KeepAwake {
public:
    SystemKeepAwake() = default;
    ~SystemKeepAwake() override { Release(); }
    SystemKeepAwake(const SystemKeepAwake&) = delete;
    SystemKeepAwake& operator=(const SystemKeepAwake&) = delete;

    void Hold(const std::string& who, const std::string& why) override;
    void Release() override;
    void Step() override { steps_.fetch_add(1, std::memory_order_relaxed); }

    uint64_t Holds() const { return holds_.load(); }
    uint64_t Steps() const { return steps_.load(); }
    // True while an inhibitor child runs.
    bool Inhibiting() const { return child_ > 0; }

private:
    pid_t child_ = -1;
    std::atomic<uint64_t> holds_{0};
    std::atomic<uint64_t> steps_{0};
};

// True when logind runs on this machine (it answers inhibitor requests).
bool LogindPresent();

}  // namespace care::platform
