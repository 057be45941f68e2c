/*
 * Calls the probe up to kServiceProbes times, pausing only between probes, so 102 probes give at
 * most 101 pauses of 500 ms.
 */
#include "notifier/service_wait.h"

namespace care::notifier {

bool WaitForService(const std::function<int()>& probe,
                    const std::function<void(std::chrono::milliseconds)>& pause) {
    for (int i = 0; i < kServiceProbes; ++i) {
        if (i > 0) pause(kServiceProbePause);
        if (probe() % 100 == 0) return true;
    }
    return false;
}

}  // namespace care::notifier
