// careagent as one test needs it: the service dies after writing its first
// answer and before setting the answer event, as a crash there would. Built
// for the tests only; the shipped service has no such hook set.
#include <signal.h>
#include <unistd.h>

#include "agent/host/service_app.h"
#include "agent/host/service_main.h"

int main(int argc, char** argv) {
    return care::host::ServiceProgramMain(argc, argv, [](care::host::CZelSSDSvcApp& app) {
        app.beforeAnswerEvent = [] { kill(getpid(), SIGKILL); };
    });
}
