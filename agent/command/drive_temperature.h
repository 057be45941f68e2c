// Temperatures from the SCT feature set: the current temperature (SCT
// status) and the temperature history table with the drive's limits.
#pragma once

#include <cstdint>
#include <span>

#include "agent/command/drive_access.h"
#include "agent/command/sct_temp_history.h"

namespace care {

// Current temperature in degrees Celsius. `identify` is the drive's IDENTIFY
// data, or empty when not at hand; with it, a drive without SCT command
// transport (word 206 bit 0) is not asked. SCT status through READ LOG EXT,
// else through SMART READ LOG when the log directory offers log E0h. 0 and
// the temperature; 255 for any failure or a missing value (80h), with
// `degrees` left alone.
int GetSctTemperature(CDriveAccess& access, std::span<const uint8_t> identify, int32_t& degrees,
                      CDriveHandle* handle = nullptr);

// The temperature history table. With `identify` given, a drive without SCT
// data tables (word 206 bit 5) is not asked. 0 and the table; 255 for any
// failure.
int GetSctTempHistory(CDriveAccess& access, std::span<const uint8_t> identify, _SCT_TEMP_HISTORY& history,
                      CDriveHandle* handle = nullptr);

}  // namespace care
