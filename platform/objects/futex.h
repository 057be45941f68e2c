// Shared futex waits and wakes, and deadlines on CLOCK_MONOTONIC, for the
// named objects. The futex words live in files mapped by several processes,
// so the operations are the shared ones (never FUTEX_PRIVATE_FLAG).
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <optional>

#include "platform/objects/named_objects.h"

namespace care::platform {

static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == sizeof(uint32_t),
              "a futex word must be a plain 32-bit value in shared memory");

inline int64_t MonotonicNowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

inline timespec NsToTimespec(int64_t ns) {
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// The end of a wait on CLOCK_MONOTONIC; none waits forever.
struct Deadline {
    std::optional<int64_t> atNs;

    static Deadline After(Timeout timeout) {
        // Anything beyond a century is forever (and cannot overflow below).
        constexpr int64_t kForeverMs = int64_t{100} * 365 * 24 * 3600 * 1000;
        if (!timeout || timeout->count() >= kForeverMs) return {};
        return {MonotonicNowNs() + std::max<int64_t>(timeout->count(), 0) * 1'000'000};
    }
    bool Passed() const { return atNs && MonotonicNowNs() >= *atNs; }
};

// Sleeps while `word` still holds `expected`, until a wake or the deadline.
// The relative timeout is recomputed from the deadline on every call, so a
// caller that loops after spurious wakes never waits longer in total.
// Returns false only when the deadline has passed; true means "look again"
// (woken, value already changed, or interrupted).
inline bool FutexWait(std::atomic<uint32_t>& word, uint32_t expected, const Deadline& deadline) {
    timespec relative{};
    timespec* timeout = nullptr;
    if (deadline.atNs) {
        int64_t left = *deadline.atNs - MonotonicNowNs();
        if (left <= 0) return false;
        relative = NsToTimespec(left);
        timeout = &relative;
    }
    long r = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, expected, timeout, nullptr, 0);
    return !(r == -1 && errno == ETIMEDOUT);
}

inline void FutexWake(std::atomic<uint32_t>& word, int count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, count, nullptr, nullptr, 0);
}

// As FutexWait, but only a wake whose bit set meets `bits` ends the sleep,
// and at the absolute CLOCK_MONOTONIC time `untilNs` at the latest. Lets
// many waiters share one word while a wake reaches only the one it names.
inline void FutexWaitBits(std::atomic<uint32_t>& word, uint32_t expected, uint32_t bits, int64_t untilNs) {
    const timespec at = NsToTimespec(untilNs);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET, expected, &at, nullptr, bits);
}

inline void FutexWakeBits(std::atomic<uint32_t>& word, uint32_t bits) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_BITSET, INT32_MAX, nullptr, nullptr, bits);
}

}  // namespace care::platform
