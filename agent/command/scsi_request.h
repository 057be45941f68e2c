// The SCSI command record, filled by a builder and sent by
// CDriveHandle::ScsiPassThrough.
#pragma once

#include <cstddef>
#include <cstdint>

namespace care {

#pragma pack(push, 1)
struct _SCSI_REQUEST {
    uint8_t cdb[24];          // the first cdbLength bytes are sent
    uint8_t cdbLength;        // 6, 10, 12 or 16
    uint8_t sense[32];        // filled when the command ends in CHECK CONDITION
    uint32_t timeout;         // seconds
    uint32_t dataLength;      // bytes
    uint32_t bytesReturned;   // data-in only
    int32_t direction;        // kDataOut or kDataIn
    uint8_t* dataBuffer;      // the caller's buffer
};
#pragma pack(pop)

static_assert(sizeof(_SCSI_REQUEST) == 73 + sizeof(void*));
static_assert(offsetof(_SCSI_REQUEST, cdbLength) == 24);
static_assert(offsetof(_SCSI_REQUEST, sense) == 25);
static_assert(offsetof(_SCSI_REQUEST, timeout) == 57);
static_assert(offsetof(_SCSI_REQUEST, dataLength) == 61);
static_assert(offsetof(_SCSI_REQUEST, bytesReturned) == 65);
static_assert(offsetof(_SCSI_REQUEST, direction) == 69);
static_assert(offsetof(_SCSI_REQUEST, dataBuffer) == 73);

}  // namespace care
