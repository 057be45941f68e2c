// The steady clock read coarsely: the same clock (CLOCK_MONOTONIC) a few
// milliseconds behind at most, at a fraction of the cost of a fine read. For
// times judged against limits of seconds on paths taken on every request.
#pragma once

#include <time.h>

#include <chrono>

namespace care::platform {

inline std::chrono::steady_clock::time_point CoarseNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return std::chrono::steady_clock::time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

}  // namespace care::platform
