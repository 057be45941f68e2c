// SANITIZE DEVICE (B4h): status, BLOCK ERASE EXT, CRYPTO SCRAMBLE EXT and
// SANITIZE FREEZE LOCK EXT. An operation runs for the configured time on
// the drive clock; while it runs the medium is not accessible, and once it
// has completed the status reports success until the next operation.
#pragma once

#include <cstdint>

#include "platform/storage/virtual/ata_registers.h"
#include "platform/storage/virtual/drive_config.h"
#include "platform/storage/virtual/drive_state.h"

namespace care::platform::vdrive {

inline constexpr uint8_t kSanitizeCommand = 0xB4;
inline constexpr uint16_t kSanitizeStatus = 0x0000, kSanitizeCryptoScramble = 0x0011, kSanitizeBlockErase = 0x0012,
                          kSanitizeOverwrite = 0x0014, kSanitizeFreezeLock = 0x0020, kSanitizeAntifreeze = 0x0040;
// Keys the host must put in LBA (31:0) so that no stray command erases a drive.
inline constexpr uint32_t kCryptoScrambleKey = 0x43727970, kBlockEraseKey = 0x426B4572, kFreezeLockKey = 0x46724C6B;

// SANITIZE STATUS EXT output: COUNT bits and the LBA progress value.
inline constexpr uint16_t kSanitizeCompletedOk = 0x8000, kSanitizeInProgress = 0x4000, kSanitizeFrozen = 0x2000;

struct SanitizeOutcome {
    AtaOutput output;
    bool wipe = false;   // an erase started: the medium is to be erased
};

SanitizeOutcome RunSanitizeCommand(const DriveConfig& config, DriveState& state, const AtaInput& in, int64_t nowMs);

// Finishes an operation whose time is up.
void AdvanceSanitize(DriveState& state, const DriveConfig& config, int64_t nowMs);

inline bool SanitizeRunning(const DriveState& state) { return state.sanitizePhase == SanitizePhase::Running; }

}  // namespace care::platform::vdrive
