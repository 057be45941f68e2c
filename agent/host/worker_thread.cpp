#include "agent/host/worker_thread.h"

#include "agent/host/drive_table.h"
#include "agent/host/request_dispatch.h"
#include "agent/host/schedule_runner.h"
#include "agent/host/start_wait.h"
#include "common/object_names.h"
#include "platform/volumes/mount_watch.h"
#include "platform/volumes/volumes.h"

namespace care::host {

namespace {

// Follows drive-letter changes and device events. The letter mask can only
// move when the mount table does, so it is read again only after the mount
// watch saw a change; an idle pass with nothing changed reads no file.
class DeviceFollower {
public:
    explicit DeviceFollower(CZelSSDSvcApp& app) : app_(app) {}

    // Re-reads the drives when the letters changed or a device came or
    // went; never while destructive work runs. A refresh skipped for any
    // reason keeps the flag, so a later pass retries it.
    void Follow() {
        if (mounts_.TakeChange() && platform::GetLogicalDrives() != app_.logicalDriveMask.load())
            app_.devicesChanged = 1;
        if (app_.devicesChanged.load() == 0) return;
        if (!ProbeDestructiveWorkFree()) return;
        Refresh(app_);
    }

    // Cleared before the drives are read, so an event that comes while they
    // are read is followed on the next pass; the refresh remembers the mask
    // it read.
    static void Refresh(CZelSSDSvcApp& app) {
        app.devicesChanged = 0;
        if (!RefreshDriveList(app)) {
            app.devicesChanged = 1;
            return;
        }
        RefreshOverProvHolders(app, false);
    }

private:
    CZelSSDSvcApp& app_;
    platform::MountWatch mounts_;
};

}  // namespace

void WorkerThread(CZelSSDSvcApp& app, WorkerPace& pace) {
    {
        const StartWait wait;
        app.deviceSemaphore = platform::NamedSemaphore::Create(names::kDeviceSemaphore, 1, 1);
    }
    // The first reading, with the reservation files taken: the first idle
    // pass then has nothing to read again (it did, racing the first requests).
    DeviceFollower::Refresh(app);

    DeviceFollower devices(app);
    auto lastCheck = pace.Now();
    auto checkWhenDue = [&] {
        if (pace.Now() - lastCheck < kBusyDeviceCheckInterval) return;
        devices.Follow();
        lastCheck = pace.Now();
    };

    int idlePasses = 0;
    while (app.workerQuit.load() == 0) {
        app.WaitWhilePaused();
        if (app.workerQuit.load() != 0) break;
        const bool rang = pace.WaitDoorbell(kWorkerIdleWait);
        if (app.workerQuit.load() != 0) break;
        if (app.paused.load() != 0) continue;   // the request waits for continue

        // A doorbell rung while the previous request was served may have been
        // consumed with it: serve until the block holds nothing new.
        bool served = false;
        while (pace.ServePending(app)) {
            served = true;
            checkWhenDue();
        }
        if (served || rang) {
            checkWhenDue();
            continue;
        }

        devices.Follow();
        lastCheck = pace.Now();
        // Only idle passes count towards the scheduler.
        if (idlePasses++ > kIdlePassesPerSchedulerRun) {
            idlePasses = 0;
            if (app.schedulerPass) {
                app.schedulerPass(app);
            } else {
                RunSchedules(app);
            }
        }
    }
}

bool ServerPace::WaitDoorbell(std::chrono::milliseconds timeout) { return server_.WaitDoorbell(timeout); }

bool ServerPace::ServePending(CZelSSDSvcApp& app) { return server_.ServePending(app); }

void WorkerThread(CZelSSDSvcApp& app, RequestServer& server) {
    struct Serving {
        RequestServer& server;
        explicit Serving(RequestServer& s) : server(s) { server.HoldServing(); }
        ~Serving() { server.DropServing(); }
    } serving(server);
    ServerPace pace(server);
    WorkerThread(app, pace);
}

}  // namespace care::host
