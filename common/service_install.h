// Installing and removing the suite's service with the system's service
// manager, under the [App] ServiceName and ServiceDisplayName.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

namespace care {

using SleepFor = std::function<void(std::chrono::milliseconds)>;

void SleepReal(std::chrono::milliseconds duration);

// Registers the service to start with the system, with `program` as its
// program, and starts it; once started, waits for its doorbell and writes a
// non-empty `description`. 0 or a system error code
// (platform/service_control.h).
int InstallService(const std::filesystem::path& program, std::u16string_view description,
                   const SleepFor& sleep = SleepReal);

// Asks the service to stop (without waiting) and removes it.
int UninstallService();

// Up to 20 times: sleep one second, then look for the service's doorbell.
// The last IsServiceRunning result (2000 or 2004).
int WaitServiceStarted(const SleepFor& sleep = SleepReal);

// REG_SZ "Description" under HKLM SYSTEM\CurrentControlSet\Services\<name>;
// nothing for an empty text. True when written.
bool SetServiceDescription(std::u16string_view text);

}  // namespace care
