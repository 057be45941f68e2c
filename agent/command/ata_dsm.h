// DATA SET MANAGEMENT with the TRIM bit: the payload is a list of 8-byte
// range entries (48-bit LBA, 16-bit length) in 512-byte blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "agent/command/ata_request.h"
#include "agent/command/drive_access.h"

namespace care {

// 48-bit DMA command; the number of 512-byte payload blocks goes into the
// 16-bit Sector Count (low byte current, high byte previous). std::nullopt
// when the payload is empty, not whole blocks, or more blocks than the
// count can hold.
std::optional<_ATA_REQUEST> DataSetManagementTrimRequest(std::span<const uint8_t> payload, uint32_t timeoutSeconds);

// 255 without sending when the payload cannot be described (see above).
int AtaDataSetManagementTrim(CDriveAccess& access, std::span<const uint8_t> payload);

// Payload blocks one command may carry: IDENTIFY word 105, or 8 when the
// drive leaves it 0. Always a count the command can hold.
uint32_t GetMaxTrimBlocks(std::span<const uint8_t, 512> identify);

}  // namespace care
