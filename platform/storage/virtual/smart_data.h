// SMART READ DATA and READ THRESHOLDS pages: 30 attribute slots of 12 bytes
// after a 2-byte revision, the off-line/self-test status and capability
// bytes, and the checksum in byte 511. Some raw values move with the drive's
// life (power-on hours, power cycles, temperature, sectors written).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/storage/virtual/drive_config.h"
#include "platform/storage/virtual/drive_state.h"

namespace care::platform::vdrive {

using SmartPage = std::array<uint8_t, 512>;

inline constexpr std::size_t kSmartAttributeSlots = 30;
inline constexpr std::size_t kSmartSelfTestStatusOffset = 363;

// Hours of power-on time: attribute 09h's configured raw value plus the time
// since the drive's state was created.
uint32_t PowerOnHours(const DriveConfig& config, const DriveState& state, int64_t nowMs);

// Attributes as the drive reports them now.
std::vector<SmartAttributeConfig> CurrentAttributes(const DriveConfig& config, const DriveState& state,
                                                    int64_t nowMs);

SmartPage BuildSmartData(const DriveConfig& config, const DriveState& state, int64_t nowMs);
SmartPage BuildSmartThresholds(const DriveConfig& config);

// A pre-failure attribute at or below its (non-zero) threshold.
bool SmartThresholdExceeded(const DriveConfig& config, const DriveState& state, int64_t nowMs);

}  // namespace care::platform::vdrive
