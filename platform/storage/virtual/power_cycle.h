// Power-cycling a virtual drive from outside, as pulling its power would:
// frozen states clear, a drive with a user password locks again, the
// password attempt counter resets, a running self-test ends as interrupted,
// DIPM returns to its power-on setting and the power cycle count grows.
#pragma once

#include <filesystem>

#include "platform/storage/virtual/drive_clock.h"
#include "platform/storage/virtual/drive_config.h"
#include "platform/storage/virtual/drive_state.h"
#include "platform/storage/virtual/virtual_drives.h"

namespace care::platform::vdrive {

// What a power-on reset does to the state.
void ApplyPowerCycle(DriveState& state, const DriveConfig& config, int64_t nowMs);

// Power-cycles the drive of `entry` in `listFile`. Processes holding the
// drive open see the new state with their next command. False when the
// drive is not in the list or its state cannot be written.
bool PowerCycle(const std::filesystem::path& listFile, const VirtualDriveEntry& entry,
                const DriveClock& clock = SystemDriveClock());

}  // namespace care::platform::vdrive
