// Registration of the suite's service with the system's service manager
// (systemd): a unit file, enabled and started through `systemctl`.
//
// Locations:
// - Unit files go to $CARE_ROOT/systemd/ when CARE_ROOT is set, else to
//   /etc/systemd/system/.
// - The manager counts as running when /run/systemd/system/ exists (the test
//   sd_booted() makes); under CARE_ROOT the marker is looked for at
//   $CARE_ROOT/run/systemd/system/ instead, so tests decide.
// - `systemctl` is found on PATH and run with an argument vector, never
//   through a shell.
//
// Results are the system error codes that callers of a service manager
// know; 0 is success.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace care::platform {

namespace service_error {
inline constexpr int kSuccess = 0;
inline constexpr int kFileNotFound = 2;            // the program does not exist
inline constexpr int kPathNotFound = 3;            // the unit folder does not exist
inline constexpr int kAccessDenied = 5;            // the unit folder is not writable
inline constexpr int kWriteFault = 29;             // the unit file could not be written
inline constexpr int kInvalidParameter = 87;       // no program path given
inline constexpr int kDiskFull = 112;
inline constexpr int kInsufficientBuffer = 122;    // a path longer than its buffer
inline constexpr int kInvalidName = 123;           // service name unusable as a unit name
inline constexpr int kBadPathname = 161;           // program path not absolute or not expressible in a unit
inline constexpr int kStartFailed = 1053;          // `systemctl enable --now` failed
inline constexpr int kManagerAbsent = 1058;        // systemd is not running on this machine
inline constexpr int kServiceDoesNotExist = 1060;  // no unit file of that name
inline constexpr int kControlFailed = 1064;        // `systemctl` could not run, or a step other than the start failed
inline constexpr int kServiceExists = 1073;        // a unit file of that name exists already
inline constexpr int kNoUnicodeTranslation = 1113; // text that is not valid Unicode
}  // namespace service_error

struct ServiceDefinition {
    std::string name;               // unit name without ".service"
    std::string description;        // Description= of the unit; may be empty
    std::filesystem::path program;  // ExecStart=, absolute
};

bool ServiceManagerPresent();
std::filesystem::path ServiceUnitDir();
// <unit dir>/<name>.service; call only with a valid name.
std::filesystem::path ServiceUnitPath(std::string_view name);

// Letters, digits, '_', '.', '-'; not starting with '-' (it would read as an
// option of systemctl); short enough for a unit file name.
bool IsValidServiceName(std::string_view name);

// 0 when the program can be named in ExecStart=: an absolute path to an
// existing file, valid UTF-8, without control characters, and without the
// quote and backslash characters that systemd refuses in an executable name.
int CheckServiceProgram(const std::filesystem::path& program);

// Text of the unit file; the definition must have passed the checks above.
std::string RenderServiceUnit(const ServiceDefinition& definition);

bool ServiceExists(std::string_view name);

// Writes the unit (only when none exists) and reloads the manager.
int CreateService(const ServiceDefinition& definition);
// Enables the unit and starts it at once.
int StartService(std::string_view name);
// Asks the unit to stop without waiting, disables it, removes the unit file
// and reloads the manager.
int DeleteService(std::string_view name);

// Runs `systemctl` with `args`; its exit status, or -1 when it could not be
// run or did not exit normally.
int RunSystemctl(const std::vector<std::string>& args);

}  // namespace care::platform
