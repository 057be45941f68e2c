// IDENTIFY DEVICE data of a virtual ATA drive, built from its description
// and its current state (security, DIPM, SMART enabled).
#pragma once

#include <array>
#include <cstdint>

#include "platform/storage/virtual/drive_config.h"
#include "platform/storage/virtual/drive_state.h"

namespace care::platform::vdrive {

using IdentifyData = std::array<uint8_t, 512>;

IdentifyData BuildIdentifyData(const DriveConfig& config, const DriveState& state);

// IDENTIFY word 128, the security status.
uint16_t SecurityStatusWord(const DriveConfig& config, const DriveState& state);

}  // namespace care::platform::vdrive
