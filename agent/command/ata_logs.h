// General-purpose log reads.
#pragma once

#include <cstdint>
#include <span>

#include "agent/command/ata_request.h"
#include "agent/command/drive_access.h"

namespace care {

// READ LOG EXT (2Fh) of one block of log E0h: the SCT status.
_ATA_REQUEST ReadSctStatusRequest(std::span<uint8_t, 512> data, uint32_t timeoutSeconds);

int AtaReadSctStatus(CDriveAccess& access, std::span<uint8_t, 512> data, CDriveHandle* handle = nullptr);

}  // namespace care
