// The service's one worker thread: it serves every request and follows
// device changes between them.
#pragma once

#include <chrono>

#include "agent/host/request_server.h"
#include "agent/host/service_app.h"
#include "agent/host/worker_pace.h"

namespace care::host {

// Idle passes wait this long for the doorbell.
inline constexpr std::chrono::milliseconds kWorkerIdleWait{100};
// Idle passes counted before the scheduler runs: it runs on every 302nd.
inline constexpr int kIdlePassesPerSchedulerRun = 300;
// A worker kept busy by requests still looks for device changes this often,
// so a client that polls fast cannot hold a pending refresh back for ever.
inline constexpr std::chrono::milliseconds kBusyDeviceCheckInterval{100};

// Runs until app.workerQuit is set (and the doorbell rung).
void WorkerThread(CZelSSDSvcApp& app, WorkerPace& pace);
void WorkerThread(CZelSSDSvcApp& app, RequestServer& server);

}  // namespace care::host
