#include "planner/local_clock.h"

#include <mutex>

#include "planner/careplanner.h"
#include "planner/log_app.h"

namespace care::planner {

std::tm SystemLocalTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace care::planner

extern "C" CAREPLANNER_API void CarePlannerSetClock(CarePlannerClock clock, void* context) {
    using care::planner::CSSDLogApp;
    CSSDLogApp& app = CSSDLogApp::Instance();
    std::lock_guard lock(app.stateMutex);
    if (!clock) {
        app.clock = nullptr;
        return;
    }
    app.clock = [clock, context] {
        std::tm now{};
        clock(&now, context);
        return now;
    };
}
