#include "agent/host/service_main.h"

#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>

#include "agent/host/request_server.h"
#include "agent/host/service_app.h"
#include "agent/host/worker_thread.h"
#include "common/app_settings.h"
#include "common/object_names.h"
#include "platform/named_objects.h"

namespace care::host {

namespace {

// Runs the service in the foreground until SIGTERM or SIGINT.
int RunService() {
    const std::string serviceName = GetAppIniString("ServiceName");
    if (serviceName.empty()) {
        std::fprintf(stderr, "careagent: [App] ServiceName is not set in ZelStoApp.ini\n");
        return 1;
    }

    // Stop controls arrive as signals; block them in every thread and take
    // them synchronously below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // One service per name: a live holder of this mutex is another instance
    // (a dead one's mutex no longer exists).
    bool existed = false;
    auto instance = platform::NamedMutex::Create(names::ServiceInstanceMutexName(serviceName), true, &existed);
    if (!instance || existed) {
        std::fprintf(stderr, "careagent: the service %s already runs\n", serviceName.c_str());
        return 1;
    }
    std::string error;
    auto server = RequestServer::Create(serviceName, &error);
    if (!server) {
        std::fprintf(stderr, "careagent: %s\n", error.c_str());
        return 1;
    }

    CZelSSDSvcApp app(serviceName);
    std::thread worker([&] { WorkerThread(app, *server); });

    int sig = 0;
    sigwait(&stopSignals, &sig);

    app.jobCancel = 1;
    app.workerQuit = 1;
    server->Ring();
    worker.join();
    return 0;
}

}  // namespace

int ServiceProgramMain(int argc, char** argv) {
    if (argc > 1 && argv[1][0] != '\0') {
        // Install and uninstall are served by the service-control layer.
        std::fprintf(stderr, "careagent: command '%s' is not available\n", argv[1]);
        return 1;
    }
    return RunService();
}

}  // namespace care::host
