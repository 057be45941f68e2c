// TRUSTED SEND / TRUSTED RECEIVE payloads of a virtual drive: the security
// protocol list (protocol 00h), TCG level 0 discovery (protocol 01h, ComID
// 0001h) when the drive has TcgOpal, and the IEEE 1667 probe (protocol EEh)
// when it has Ieee1667. A drive with neither refuses the commands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/storage/virtual/drive_config.h"

namespace care::platform::vdrive {

inline constexpr uint8_t kProtocolInformation = 0x00, kProtocolTcg = 0x01, kProtocolIeee1667 = 0xEE;

inline bool HasTrustedComputing(const DriveConfig& config) { return config.tcgOpal || config.ieee1667; }

// Data of a TRUSTED RECEIVE (unpadded); std::nullopt when it is refused.
std::optional<std::vector<uint8_t>> TrustedReceiveData(const DriveConfig& config, uint8_t protocol,
                                                       uint16_t spSpecific);

// Whether a TRUSTED SEND is accepted.
bool TrustedSendAccepted(const DriveConfig& config, uint8_t protocol, uint16_t spSpecific,
                         std::span<const uint8_t> data);

}  // namespace care::platform::vdrive
