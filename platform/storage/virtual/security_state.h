// The security feature set state machine: passwords, lock at power-on,
// freeze, the password attempt counter and the secure erase sequence
// (ERASE PREPARE immediately followed by ERASE UNIT).
//
// 512-byte password data: word 0 bit 0 identifier (0 user, 1 master), bit 1
// enhanced erase (ERASE UNIT), bit 8 master password capability maximum
// (SET PASSWORD); words 1-16 the 32-byte password; word 17 the master
// password identifier (SET PASSWORD of a master password).
#pragma once

#include <cstdint>
#include <span>

#include "platform/storage/virtual/drive_config.h"
#include "platform/storage/virtual/drive_state.h"

namespace care::platform::vdrive {

inline constexpr uint8_t kSecuritySetPassword = 0xF1, kSecurityUnlock = 0xF2, kSecurityErasePrepare = 0xF3,
                         kSecurityEraseUnit = 0xF4, kSecurityFreezeLock = 0xF5, kSecurityDisablePassword = 0xF6;

inline bool IsSecurityCommand(uint8_t command) { return command >= 0xF1 && command <= 0xF6; }

struct SecurityOutcome {
    bool ok = false;
    bool wipe = false;   // ERASE UNIT succeeded: the whole medium is to be erased
};

// Runs one security command against the state. `data` is the 512-byte
// password block for the commands that carry one, empty otherwise.
SecurityOutcome RunSecurityCommand(const DriveConfig& config, DriveState& state, uint8_t command,
                                   std::span<const uint8_t> data);

}  // namespace care::platform::vdrive
