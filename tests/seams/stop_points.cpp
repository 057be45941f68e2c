#include "stop_points.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/objects/stop_point.h"

namespace care::test {
namespace {

struct Armed {
    std::mutex mutex;
    std::string name;
    int nth = 0;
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

void ArmStopPoint(const std::string& name, int nth) {
    Armed& a = State();
    std::lock_guard lock(a.mutex);
    a.name = name;
    a.nth = nth;
    a.reached = 0;
    anyArmed.store(!name.empty());
}

}  // namespace care::test

namespace care::platform {

void StopPoint(const char* name) noexcept {
    if (!test::anyArmed.load()) return;
    test::Armed& a = test::State();
    {
        std::lock_guard lock(a.mutex);
        if (a.name != name || ++a.reached != a.nth) return;
        test::anyArmed.store(false);   // one stop per arm
    }
    raise(SIGSTOP);
}

}  // namespace care::platform
