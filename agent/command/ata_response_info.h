// Registers of the last command of a drive behind a USB bridge, fetched with
// an ATA PASS-THROUGH of protocol 15 (return response information).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "agent/command/ata_request.h"
#include "agent/command/drive_handle.h"
#include "platform/storage/storage.h"

namespace care {

// 48-bit, 512 bytes in, protocol override 1Eh, all registers 0.
_ATA_REQUEST ResponseInformationRequest(std::span<uint8_t, 512> data, uint32_t timeoutSeconds);

struct ReturnedRegisters {
    int result = 0;   // of the protocol-15 request
    std::optional<platform::AtaSenseRegisters> registers;
};

// Sends the protocol-15 request. The registers come from the ATA Status
// Return descriptor at the start of the returned data when there is one
// (Count(15:8) at byte 4, LBA Mid at byte 9, LBA High at byte 11), else from
// the registers the sender took out of the sense data.
ReturnedRegisters FetchReturnedRegisters(CDriveHandle& handle, uint32_t timeoutSeconds);

// The registers the sender stored in a record, when it stored any.
std::optional<platform::AtaSenseRegisters> RecordRegisters(const _ATA_REQUEST& request);

}  // namespace care
