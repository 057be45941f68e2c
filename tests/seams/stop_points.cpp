#include "stop_points.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/objects/stop_point.h"

namespace care::test {
namespace {

struct Armed {
    std::mutex mutex;
    std::vector<std::string> names;   // still to stop at, in order
    int nth = 0;                      // of the first of them
    int reached = 0;
};

Armed& State() {
    static Armed armed;
    return armed;
}

// Set when some point is armed: an unarmed process passes its points with
// one load.
std::atomic<bool> anyArmed{false};

// The environment's arm, read once at start-up.
[[maybe_unused]] const bool environmentRead = [] {
    const char* name = std::getenv(kStopAtVariable);
    if (name && *name) {
        const char* nth = std::getenv(kStopAtNthVariable);
        ArmStopPoint(name, nth ? std::max(1, std::atoi(nth)) : 1);
    }
    return true;
}();

}  // namespace

void ArmStopPoint(const std::string& names, int nth) {
    Armed& a = State();
    std::lock_guard lock(a.mutex);
    a.names.clear();
    for (std::size_t at = 0; at <= names.size();) {
        const std::size_t end = std::min(names.find(';', at), names.size());
        if (end > at) a.names.push_back(names.substr(at, end - at));
        at = end + 1;
    }
    a.nth = nth;
    a.reached = 0;
    anyArmed.store(!a.names.empty());
}

}  // namespace care::test

namespace care::platform {

void StopPoint(const char* name) noexcept {
    if (!test::anyArmed.load()) return;
    test::Armed& a = test::State();
    {
        std::lock_guard lock(a.mutex);
        if (a.names.empty() || a.names.front() != name || ++a.reached != a.nth) return;
        // One stop per name; the next name is armed at its first reach.
        a.names.erase(a.names.begin());
        a.nth = 1;
        a.reached = 0;
        test::anyArmed.store(!a.names.empty());
    }
    raise(SIGSTOP);
}

}  // namespace care::platform
