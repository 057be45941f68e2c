// SET FEATURES.
#pragma once

#include <cstdint>

#include "agent/command/ata_request.h"
#include "agent/command/drive_access.h"

namespace care {

// Enable (10h) or disable (90h) SATA feature 03h, device-initiated power
// management.
_ATA_REQUEST SetSataFeatureDipmRequest(bool enable, uint32_t timeoutSeconds);

int AtaSetSataFeatureDipm(CDriveAccess& access, bool enable);

}  // namespace care
