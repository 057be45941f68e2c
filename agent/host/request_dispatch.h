// Checks a request record and hands it to the handler of its code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "agent/host/request_view.h"
#include "agent/host/service_app.h"

namespace care::host {

using RequestHandler = void (*)(CZelSSDSvcApp& app, RequestView& request);

// Handler of each code 0..30; nullptr where none is built (answered 255).
const RequestHandler* RequestHandlers();

// Runs on the worker thread with the service's private copy of the record.
void DispatchRequest(CZelSSDSvcApp& app, RequestView& request);

// True when no secure erase holds the destructive-work mutex. The probe
// only looks: other programs test the same name.
bool ProbeDestructiveWorkFree();

}  // namespace care::host
