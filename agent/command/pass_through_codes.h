// The one place where what became of a pass-through request turns into the
// senders' result codes: every kind other than a completed command is the
// failure code of its path (the direct ATA path's 7, the SCSI paths' 255),
// so a device that went away, timed out or cannot take the command never
// reads as success, and the kind stays visible up to here.
#pragma once

#include <cstdint>

#include "platform/storage/device.h"

namespace care {

// Direct ATA: 0, 4 when the returned Status has ERR, 7 when the request did
// not complete.
int AtaDirectCode(platform::PassThroughResult result, uint8_t returnedStatus);

// SCSI: 0 for GOOD, 4 for CHECK CONDITION, 255 for any other status or a
// request that did not complete.
int ScsiCode(platform::PassThroughResult result, uint8_t scsiStatus);

}  // namespace care
