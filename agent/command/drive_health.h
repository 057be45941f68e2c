// Health facts that take several commands: the endurance percentage from
// the Device Statistics log and the life value from SMART attributes.
#pragma once

#include <cstdint>

#include "agent/command/drive_access.h"

namespace care {

// Percentage Used Endurance Indicator (Device Statistics page 7). 0 and the
// percentage; 255 when the log directory or log 04h cannot be read, the log
// is absent or page 7 is not found (the percentage is then left alone).
int GetEnduranceIndicator(CDriveAccess& access, uint8_t& percentage, CDriveHandle* handle = nullptr);

// Life value: 0-255 used, kLifeFailing (256) when attribute A7h reports
// failure. The endurance percentage when the drive has it; otherwise, for
// a solid-state drive, from the current value of attribute ADh. `value` is
// -1 while no life value is known; the result is then 255. Otherwise it is
// the result of the log reads (0 after a failing A7h).
int GetLifeValue(CDriveAccess& access, int32_t& value, bool solidState, CDriveHandle* handle = nullptr);

}  // namespace care
