// The service's one worker thread: it serves every request.
#pragma once

#include "agent/host/request_server.h"
#include "agent/host/service_app.h"

namespace care::host {

// Runs until app.workerQuit is set (and the doorbell rung).
void WorkerThread(CZelSSDSvcApp& app, RequestServer& server);

}  // namespace care::host
