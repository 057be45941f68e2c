// A handle of a named object that a process keeps for its whole life once
// it is made, made at the first use that can: a use that could not make it
// (another process held the object namespace past the wait's bound) goes
// on without, and the next use tries again.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

namespace care::platform {

template <class Handle>
class KeptHandle {
public:
    // The handle, made by `make` (an optional Handle) when it is not yet;
    // another thread of the process making it is waited for until
    // `deadline`. Null when it is not made by then.
    template <class Make>
    Handle* Get(std::chrono::steady_clock::time_point deadline, Make&& make) {
        if (made_.load(std::memory_order_acquire)) return &*handle_;
        std::unique_lock making(making_, deadline);
        if (!making.owns_lock()) return nullptr;
        if (!handle_) {
            handle_ = make();
            if (!handle_) return nullptr;
            made_.store(true, std::memory_order_release);
        }
        return &*handle_;
    }

    bool Made() const { return made_.load(std::memory_order_acquire); }
    // Once Made().
    Handle* operator->() { return &*handle_; }

private:
    // Set once, under making_, and published by made_.
    std::optional<Handle> handle_;
    std::atomic<bool> made_{false};
    std::timed_mutex making_;
};

}  // namespace care::platform
