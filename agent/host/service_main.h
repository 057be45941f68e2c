// Entry of careagent: command-line modes and the service run.
#pragma once

#include <functional>

namespace care::host {

class CZelSSDSvcApp;

// `prepare` sees the service object before the service starts (a test
// program sets its hooks there); careagent passes none.
int ServiceProgramMain(int argc, char** argv, const std::function<void(CZelSSDSvcApp&)>& prepare = {});

}  // namespace care::host
