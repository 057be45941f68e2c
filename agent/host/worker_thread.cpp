#include "agent/host/worker_thread.h"

#include <chrono>

namespace care::host {

void WorkerThread(CZelSSDSvcApp& app, RequestServer& server) {
    using namespace std::chrono_literals;
    while (app.workerQuit.load() == 0) {
        app.WaitWhilePaused();
        if (app.workerQuit.load() != 0) break;
        server.WaitDoorbell(100ms);
        if (app.workerQuit.load() != 0) break;
        if (app.paused.load() != 0) continue;   // the request waits for continue
        // A doorbell rung while the previous request was served may have been
        // consumed with it: serve until the block holds nothing new.
        while (server.ServePending(app)) {
        }
    }
}

}  // namespace care::host
