// SCSI commands: INQUIRY, READ CAPACITY, READ, WRITE and SYNCHRONIZE CACHE. All take 10 s; a
// CHECK CONDITION leaves its sense data in the accessor.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "agent/command/drive_access.h"
#include "agent/command/scsi_request.h"

namespace care {

_SCSI_REQUEST ReadCapacity10Request(std::span<uint8_t, 8> data);
_SCSI_REQUEST ReadCapacity16Request(std::span<uint8_t, 32> data);
_SCSI_REQUEST InquiryRequest(std::span<uint8_t, 44> data);
// READ(10)/WRITE(10): `data` holds blocks x 512 bytes; std::nullopt when it
// holds fewer.
std::optional<_SCSI_REQUEST> Read10Request(uint16_t blocks, uint32_t lba, std::span<uint8_t> data);
std::optional<_SCSI_REQUEST> Write10Request(uint16_t blocks, uint32_t lba, std::span<const uint8_t> data);
// READ(10) while the LBA and count fit it, READ(16) otherwise.
std::optional<_SCSI_REQUEST> ReadBlocksRequest(uint32_t blocks, uint64_t lba, std::span<uint8_t> data);
// SYNCHRONIZE CACHE(10) of the whole medium (LBA 0, count 0).
_SCSI_REQUEST SynchronizeCache10Request();

int ScsiReadCapacity10(CDriveAccess& access, uint32_t& lastLba, uint32_t& blockLength, CDriveHandle* handle = nullptr);
// Falls back to READ CAPACITY(10) when the 16-byte command fails or answers zeros.
int ScsiReadCapacity16(CDriveAccess& access, uint64_t& lastLba, uint32_t& blockLength, CDriveHandle* handle = nullptr);
int ScsiInquiry(CDriveAccess& access, std::span<uint8_t, 44> data, CDriveHandle* handle = nullptr);
// 255 without sending when `data` is shorter than blocks x 512.
int ScsiWrite10(CDriveAccess& access, uint16_t blocks, uint32_t lba, std::span<const uint8_t> data);
int ScsiRead10(CDriveAccess& access, uint16_t blocks, uint32_t lba, std::span<uint8_t> data);
int ScsiSynchronizeCache10(CDriveAccess& access);
int ScsiReadBlocks(CDriveAccess& access, uint32_t blocks, uint64_t lba, std::span<uint8_t> data);

}  // namespace care
