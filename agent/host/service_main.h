// Entry of careagent: command-line modes and the service run.
#pragma once

namespace care::host {

int ServiceProgramMain(int argc, char** argv);

}  // namespace care::host
