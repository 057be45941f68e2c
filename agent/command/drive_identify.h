// Identification of a physical disk: fills the drive record with its
// geometry, identity, list status, capabilities, health, temperatures and
// security facts.
#pragma once

#include "agent/command/drive_access.h"
#include "agent/command/drive_environment.h"
#include "common/drive_info.h"

namespace care {

// Describes disk `diskNumber` on a handle of its own (opened through
// `environment`; the accessor's handle is left alone). 0 success; 5 disk
// missing, not a fixed disk, length query failed, or behind a USB bridge
// that is not served; 255 behind USB while UseUSB is 0; otherwise the
// failing IDENTIFY's (or, for NVMe, INQUIRY's) code. Probes that fail after
// IDENTIFY only leave their flags clear. List lookups read the accessor's
// supported-drive list.
int GetDriveInfo(CDriveAccess& access, int diskNumber, _DRIVE_INFO& info,
                 const DriveEnvironment& environment = DefaultDriveEnvironment());

// Identity of an NVMe drive from SCSI INQUIRY: model, firmware and serial
// (trailing blanks removed), friendly name "vendor model", and the flags
// kDriveNvme | kDriveBrandUsb. Returns the INQUIRY's result.
int GetNvmeIdentity(CDriveAccess& access, CDriveHandle& handle, _DRIVE_INFO& info);

}  // namespace care
