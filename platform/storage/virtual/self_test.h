// SMART self-tests: started by EXECUTE OFF-LINE IMMEDIATE, they run for the
// configured time on the drive clock, report progress in the self-test
// execution status byte (Fxh with the tenths remaining), and end with the
// configured outcome (or never, on a drive set to hang) in the self-test
// logs (SMART log 06h, extended log 07h). Abort ends a running test as
// aborted by the host.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/storage/virtual/drive_config.h"
#include "platform/storage/virtual/drive_state.h"

namespace care::platform::vdrive {

// Self-test execution status values (high nibble of the status byte).
inline constexpr uint8_t kSelfTestDone = 0x0, kSelfTestAbortedByHost = 0x1, kSelfTestInterrupted = 0x2,
                         kSelfTestRunning = 0xF;

// EXECUTE OFF-LINE IMMEDIATE subcommands (LBA 7:0).
inline constexpr uint8_t kOfflineRoutine = 0, kShortSelfTest = 1, kExtendedSelfTest = 2, kAbortSelfTest = 127,
                         kShortCaptive = 129, kExtendedCaptive = 130;

uint8_t SelfTestStatusByte(const DriveState& state, const DriveConfig& config, int64_t nowMs);

// Completes a running self-test whose time is up.
void AdvanceSelfTest(DriveState& state, const DriveConfig& config, int64_t nowMs);

// Runs EXECUTE OFF-LINE IMMEDIATE; false when the subcommand is not supported.
bool ExecuteOffline(DriveState& state, const DriveConfig& config, uint8_t subcommand, int64_t nowMs);

// Ends a running self-test with `status` (aborted by host, interrupted by reset).
void InterruptSelfTest(DriveState& state, const DriveConfig& config, uint8_t status, int64_t nowMs);

void BuildSelfTestLog(const DriveState& state, std::span<uint8_t, 512> page);
void BuildExtendedSelfTestLog(const DriveState& state, std::span<uint8_t, 512> page);

}  // namespace care::platform::vdrive
