// An unnamed, process-local event (manual- or auto-reset) with timed waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace care::platform {

class LocalEvent {
public:
    explicit LocalEvent(bool manualReset) : manual_(manualReset) {}

    void Set() {
        {
            std::lock_guard lock(mutex_);
            signaled_ = true;
        }
        cv_.notify_all();
    }
    void Reset() {
        std::lock_guard lock(mutex_);
        signaled_ = false;
    }
    // True when signaled within the timeout.
    bool Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [&] { return signaled_; })) return false;
        if (!manual_) signaled_ = false;
        return true;
    }

private:
    const bool manual_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signaled_ = false;
};

}  // namespace care::platform
