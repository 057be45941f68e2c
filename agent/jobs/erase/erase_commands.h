// The drive commands of the erase job: the security erase (normal or
// enhanced) or the sanitize erase (block erase or crypto scramble), waiting
// for a sanitize operation to end, and the clean-up that leaves no user
// password on the drive.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "agent/command/drive_access.h"

namespace care::host {

// Erase modes of request 19.
inline constexpr int32_t kEraseSecurityNormal = 1, kEraseSecurityEnhanced = 2, kEraseSanitizeBlock = 4,
                         kEraseSanitizeCrypto = 8;

bool IsEraseMode(int32_t mode);

// Task-log function of a mode: 1 gives 5, 2 gives 6, 4 gives 7, 8 gives 8.
int32_t EraseLogFunction(int32_t mode);

// How the sanitize wait paces itself: the real clock by default; tests
// pass their own.
struct ErasePacing {
    std::chrono::milliseconds interval{500};
    // Allowed beyond the request's time-out before the wait gives up.
    std::chrono::seconds margin{60};
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<void(std::chrono::milliseconds)> sleep;   // empty: sleeps for real
};

// Runs the erase of `mode` on the open drive and answers the device code:
// SET PASSWORD, ERASE PREPARE and ERASE UNIT (with the time-out), stopping
// at the first failure; or the sanitize erase followed by the wait for its
// end. 255 with nothing sent for any other mode.
int RunEraseCommands(CDriveAccess& access, int32_t mode, uint32_t timeoutSeconds, std::string_view password,
                     const ErasePacing& pacing = {});

// Polls SANITIZE STATUS until the drive says the operation completed (0),
// the status command fails (its code), the drive says it neither runs nor
// completed (4), or the time-out and the margin passed (7).
int WaitForSanitize(CDriveAccess& access, uint32_t timeoutSeconds, const ErasePacing& pacing = {});

// Reads IDENTIFY word 128: when security is enabled, unlocks the drive if it
// is locked and disables the password, so no user password is left.
void RemoveErasePassword(CDriveAccess& access, std::string_view password);

}  // namespace care::host
