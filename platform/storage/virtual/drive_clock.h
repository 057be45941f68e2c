// Time as the virtual drives see it: wall-clock milliseconds, because
// progress (self-test, sanitize) and power-on hours persist in the state file
// and are read by other processes. Tests pass their own clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace care::platform::vdrive {

using DriveClock = std::function<int64_t()>;   // milliseconds since the Unix epoch

inline DriveClock SystemDriveClock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
}

}  // namespace care::platform::vdrive
