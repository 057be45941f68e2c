// The service shell: service main, control handler and the stop sequence.
#pragma once

#include <cstdint>

#include "agent/host/service_app.h"

namespace care::host {

// Creates the request objects, starts the worker and waits for the stop event.
void ServiceMain(CZelSSDSvcApp& app);
// Reacts to one service control (stop, shutdown, pause, continue, device event).
void ServiceCtrlHandler(CZelSSDSvcApp& app, uint32_t control, uint32_t eventType);
// Stops the worker and releases the service's objects; runs to its end once.
void StopService(CZelSSDSvcApp& app, uint32_t exitCode);
void StartWorkerThread(CZelSSDSvcApp& app);

}  // namespace care::host
