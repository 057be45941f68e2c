// READ DMA EXT / WRITE DMA EXT: sectors by 48-bit LBA.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "agent/command/ata_request.h"
#include "agent/command/drive_access.h"

namespace care {

// `data` holds the whole transfer: its size in 512-byte blocks is the count
// (1..65535). std::nullopt when the size is not such a count or the LBA is
// wider than 48 bits.
std::optional<_ATA_REQUEST> ReadDmaExtRequest(uint64_t lba, std::span<uint8_t> data, uint32_t timeoutSeconds);
std::optional<_ATA_REQUEST> WriteDmaExtRequest(uint64_t lba, std::span<const uint8_t> data, uint32_t timeoutSeconds);

// 255 without sending when the request cannot be described.
int AtaReadDmaExt(CDriveAccess& access, uint64_t lba, std::span<uint8_t> data, CDriveHandle* handle = nullptr);
int AtaWriteDmaExt(CDriveAccess& access, uint64_t lba, std::span<const uint8_t> data, CDriveHandle* handle = nullptr);

}  // namespace care
