/*
 * Routes the planner app's clock through a C callback from the tests, set under the app's state
 * mutex.
 */
#include "seams/planner_clock.h"

#include <mutex>

#include "planner/log_app.h"

extern "C" void CarePlannerSetClock(CarePlannerClock clock, void* context) {
    using care::planner::CSSDLogApp;
    CSSDLogApp& app = CSSDLogApp::Instance();
    std::lock_guard lock(app.stateMutex);
    if (!clock) {
        app.clock = nullptr;
        return;
    }
    // Each reading hands the callback a zeroed tm to fill.
    app.clock = [clock, context] {
        std::tm now{};
        clock(&now, context);
        return now;
    };
}
