// IDENTIFY DEVICE.
#pragma once

#include <cstdint>
#include <span>

#include "agent/command/ata_request.h"
#include "agent/command/drive_access.h"

namespace care {

// ECh, 512 bytes in, Sector Count 0 on the direct path and 1 in the SAT
// command block (a translation layer takes the transfer length from it).
_ATA_REQUEST IdentifyDeviceRequest(std::span<uint8_t, 512> data);

int AtaIdentifyDevice(CDriveAccess& access, std::span<uint8_t, 512> data, CDriveHandle* handle = nullptr);

}  // namespace care
