// Runs a program as a service without a service manager process of its own:
// the service main runs on its own thread while the dispatcher thread turns
// signals and kernel device events into service controls.
//
//   SIGTERM, SIGINT  stop          SIGUSR1  pause
//   SIGPWR           shutdown      SIGUSR2  continue
//   uevent (usb devices, disks) add/remove/change -> device event
//
// The reported state is written to a status file beside the named objects
// (and to the service manager's notify socket when there is one).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system/device_events.h"

namespace care::platform {

enum ServiceControl : uint32_t {
    kControlStop = 1, kControlPause = 2, kControlContinue = 3, kControlShutdown = 5, kControlDeviceEvent = 11,
};

enum class ServiceState : uint32_t {
    Stopped = 1, StartPending = 2, StopPending = 3, Running = 4, ContinuePending = 5, PausePending = 6, Paused = 7,
};

struct ServiceStatus {
    ServiceState state = ServiceState::Stopped;
    uint32_t controlsAccepted = 0;
    uint32_t exitCode = 0;
    uint32_t checkpoint = 0;
    uint32_t waitHint = 0;
};

// Where the status of a service is written.
std::filesystem::path ServiceStatusPath(std::string_view serviceName);
// The last status a service reported; nullopt when none was.
std::optional<ServiceStatus> ReadServiceStatus(std::string_view serviceName);
const char* ServiceStateName(ServiceState s);

class ServiceStatusReporter {
public:
    explicit ServiceStatusReporter(std::string serviceName) : name_(std::move(serviceName)) {}
    void Report(const ServiceStatus& status);

private:
    std::string name_;
};

using ServiceControlHandler = std::function<void(uint32_t control, uint32_t eventType)>;

// Runs `serviceMain` on its own thread and calls `handler` on the calling
// thread for each control until `serviceMain` returns. Returns 0, or an
// error number when the dispatcher cannot start.
int RunServiceDispatcher(const std::function<void()>& serviceMain, const ServiceControlHandler& handler);

}  // namespace care::platform
