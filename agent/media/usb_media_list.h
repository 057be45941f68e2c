// The USB disks a client may write raw sectors to: USB storage disks with at
// least one removable volume letter whose capacity can be read.
#pragma once

#include "agent/command/drive_environment.h"
#include "common/usb_media_records.h"

namespace care::host {

// Fills `list` (zeroed first) from the drives and volumes of `environment`,
// which must carry sources (SnapshotDriveEnvironment): every volume letter
// is looked up in that one reading. Always 6000.
int GetUsbDriveList(_USB_DRIVE_LIST& list, const DriveEnvironment& environment);

}  // namespace care::host
