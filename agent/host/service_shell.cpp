#include "agent/host/service_shell.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "agent/jobs/trim/trim_job.h"
#include "agent/host/start_wait.h"
#include "agent/host/worker_thread.h"

namespace care::host {

namespace {

using namespace std::chrono_literals;
using platform::ServiceState;

// Stop, pause/continue and shutdown.
constexpr uint32_t kControlsAccepted = 15;

// Reports from the service thread and the control handler go through one
// lock, and nothing is reported once the service has stopped.
void Report(CZelSSDSvcApp& app, ServiceState state, uint32_t checkpoint = 0, uint32_t waitHint = 0,
            uint32_t exitCode = 0, uint32_t controls = kControlsAccepted) {
    std::lock_guard lock(app.statusMutex);
    if (app.state == ServiceState::Stopped && state != ServiceState::Stopped) return;
    app.state = state;
    if (app.status) app.status->Report({state, controls, exitCode, checkpoint, waitHint});
}

// After a control that changed nothing: the state as it stands, once running
// (written only when it differs, since device events can come in bursts).
void ReportCurrent(CZelSSDSvcApp& app) {
    ServiceState state;
    {
        std::lock_guard lock(app.statusMutex);
        state = app.state;
    }
    const ServiceState now = app.paused ? ServiceState::Paused : ServiceState::Running;
    if ((state == ServiceState::Running || state == ServiceState::Paused) && now != state) Report(app, now);
}

}  // namespace

void StartWorkerThread(CZelSSDSvcApp& app) {
    app.worker = std::thread([&app] { WorkerThread(app, *app.server); });
    app.workerRunning = 1;
}

void ServiceMain(CZelSSDSvcApp& app) {
    {
        std::lock_guard lock(app.statusMutex);
        app.state = ServiceState::StartPending;
    }
    Report(app, ServiceState::StartPending, 0, 5000, 0, 0);

    std::string error;
    {
        const StartWait wait;
        app.server = RequestServer::Create(app.ServiceName(), &error);
    }
    if (!app.server) {
        std::fprintf(stderr, "careagent: %s\n", error.c_str());
        app.exitCode = EEXIST;
        StopService(app, EEXIST);
        return;
    }
    Report(app, ServiceState::StartPending, 1, 1000, 0, 0);
    Report(app, ServiceState::StartPending, 2, 5000, 0, 0);
    // Before the worker serves any request: fillers a crash or a kill of an
    // earlier run left behind go now, so no client ever sees one.
    RemoveLeftoverTrimFillersOnAllVolumes();
    StartWorkerThread(app);
    Report(app, ServiceState::Running);

    while (!app.stopEvent.Wait(1000ms)) {
    }
    StopService(app, 0);
}

void ServiceCtrlHandler(CZelSSDSvcApp& app, uint32_t control, uint32_t eventType) {
    switch (control) {
        case platform::kControlStop:
        case platform::kControlShutdown:
            app.job.RequestStop();
            Report(app, ServiceState::StopPending, 0, 5000);
            app.workerRunning = 0;
            StopService(app, 0);
            app.stopEvent.Set();
            return;
        case platform::kControlPause:
            if (app.workerRunning && !app.paused) {
                Report(app, ServiceState::PausePending, 0, 1000);
                app.SetPaused(true);
                Report(app, ServiceState::Paused);
                return;
            }
            break;
        case platform::kControlContinue:
            if (app.workerRunning && app.paused) {
                Report(app, ServiceState::ContinuePending, 0, 1000);
                app.SetPaused(false);
                Report(app, ServiceState::Running);
                return;
            }
            break;
        case platform::kControlDeviceEvent:
            if (eventType == platform::kDeviceNodesChanged || eventType == platform::kDeviceArrival ||
                eventType == platform::kDeviceRemoveComplete) {
                app.deviceEvents.fetch_add(1);
                app.devicesChanged = 1;
            }
            break;
        default:
            break;
    }
    ReportCurrent(app);
}

void StopService(CZelSSDSvcApp& app, uint32_t exitCode) {
    std::lock_guard lock(app.stopMutex);
    if (!app.server && !app.worker.joinable()) {
        // Already stopped (the second entry), or never started.
        if (exitCode != 0) Report(app, ServiceState::Stopped, 0, 0, exitCode, 0);
        return;
    }

    // A running job sees the cancel flag at its next step and clears the
    // running flag when it ends.
    uint32_t checkpoint = 1;
    app.job.WaitUntilIdle([&] { Report(app, ServiceState::StopPending, checkpoint++, 3000); });

    // Quit also wakes a paused worker, so stopping while paused cannot hang.
    app.workerQuit = 1;
    app.WakePausedWorker();
    if (app.server) app.server->Ring();
    if (app.worker.joinable()) {
        Report(app, ServiceState::StopPending, checkpoint++, 3000);
        app.worker.join();
    }
    app.server.reset();
    Report(app, ServiceState::Stopped, 0, 0, exitCode, 0);
    app.deviceSemaphore.reset();
    for (auto& held : app.table.holders) held.Close();
}

}  // namespace care::host
