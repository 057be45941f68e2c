#include "agent/host/worker_thread.h"

#include <chrono>

#include "agent/host/drive_table.h"
#include "agent/host/request_dispatch.h"
#include "common/object_names.h"
#include "platform/volumes/volumes.h"

namespace care::host {

namespace {

// Every 302nd idle pass runs the scheduler (about every 30 s without requests).
constexpr int kIdlePassesPerSchedulerRun = 300;

// Re-reads the drives when the letters changed or a device came or went;
// never while destructive work runs. A refresh skipped for any reason keeps
// the flag, so a later idle pass retries it.
void FollowDeviceChanges(CZelSSDSvcApp& app) {
    const uint32_t mask = platform::GetLogicalDrives();
    if (mask != app.logicalDriveMask.load()) app.devicesChanged = 1;
    if (app.devicesChanged.load() == 0) return;
    if (!ProbeDestructiveWorkFree()) return;
    if (!RefreshDriveList(app)) return;
    RefreshOverProvHolders(app, false);
    app.devicesChanged = 0;
    app.logicalDriveMask = mask;
}

}  // namespace

void WorkerThread(CZelSSDSvcApp& app, RequestServer& server) {
    using namespace std::chrono_literals;
    app.deviceSemaphore = platform::NamedSemaphore::Create(names::kDeviceSemaphore, 1, 1);
    RefreshDriveList(app);

    int idlePasses = 0;
    while (app.workerQuit.load() == 0) {
        app.WaitWhilePaused();
        if (app.workerQuit.load() != 0) break;
        const bool rang = server.WaitDoorbell(100ms);
        if (app.workerQuit.load() != 0) break;
        if (app.paused.load() != 0) continue;   // the request waits for continue

        // A doorbell rung while the previous request was served may have been
        // consumed with it: serve until the block holds nothing new.
        bool served = false;
        while (server.ServePending(app)) served = true;
        if (served || rang) continue;

        FollowDeviceChanges(app);
        if (idlePasses++ > kIdlePassesPerSchedulerRun) {
            idlePasses = 0;
            if (app.schedulerPass) app.schedulerPass(app);
        }
    }
}

}  // namespace care::host
