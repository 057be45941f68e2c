// The tray program waits for the service at start-up: it probes every
// 500 ms and gives up after 102 probes, about 50.5 seconds.
#pragma once

#include <chrono>
#include <functional>

namespace care::notifier {

inline constexpr int kServiceProbes = 102;
inline constexpr std::chrono::milliseconds kServiceProbePause{500};

// Probes with `probe` (a result code, success when modulo 100 is 0) and
// pauses with `pause` between probes; true when a probe succeeded.
bool WaitForService(const std::function<int()>& probe,
                    const std::function<void(std::chrono::milliseconds)>& pause);

}  // namespace care::notifier
