// TRUSTED SEND / TRUSTED RECEIVE: the IEEE 1667 probe and security protocol
// reads (TCG discovery among them).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "agent/command/ata_request.h"
#include "agent/command/drive_access.h"

namespace care {

inline constexpr uint8_t kSecurityProtocolIeee1667 = 0xEE;

// The 512-byte probe block sent to security protocol EEh.
std::array<uint8_t, 512> Ieee1667ProbeBlock();

_ATA_REQUEST TrustedSendIeee1667Request(std::span<const uint8_t, 512> block, uint32_t timeoutSeconds);
// blocks x 512 bytes from `protocol` (SP Specific 0001h).
_ATA_REQUEST TrustedReceiveRequest(std::span<uint8_t> data, uint8_t blocks, uint8_t protocol, uint32_t timeoutSeconds);

int AtaTrustedSendIeee1667Probe(CDriveAccess& access, CDriveHandle* handle = nullptr);
// 255 without sending when `data` holds fewer than blocks x 512 bytes.
int AtaTrustedReceive(CDriveAccess& access, std::span<uint8_t> data, uint8_t blocks, uint8_t protocol,
                      CDriveHandle* handle = nullptr);

}  // namespace care
