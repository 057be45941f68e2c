// Logs a virtual ATA drive offers through SMART READ LOG / WRITE LOG and the
// general purpose logging commands (READ/WRITE LOG (DMA) EXT):
//   00h  log directory (its own for each access method)
//   01h  summary SMART error log (SMART only; always empty)
//   04h  device statistics: pages 00h list, 01h general, 05h temperature,
//        07h solid state; the same pages by both access methods (SMART
//        READ LOG reads them from page 00h on)
//   06h  SMART self-test log (SMART only)
//   07h  extended self-test log (general purpose logging only)
//   80h-9Fh  host-specific logs, 16 pages each, kept in the drive state
//   E0h  SCT command/status: a write is an SCT command, a read is SCT status
//   E1h  SCT data transfer: the table an SCT data table command selected
#pragma once

#include <cstdint>
#include <span>

#include "platform/storage/virtual/drive_config.h"
#include "platform/storage/virtual/drive_state.h"

namespace care::platform::vdrive {

enum class LogAccess { Smart, General };

inline constexpr uint8_t kLogDirectory = 0x00, kLogSummaryError = 0x01, kLogDeviceStatistics = 0x04,
                         kLogSelfTest = 0x06, kLogExtSelfTest = 0x07, kLogSctCommand = 0xE0, kLogSctData = 0xE1;

// SCT action/function of the temperature history read: data table command,
// read table, table id 2.
inline constexpr uint16_t kSctActionDataTable = 5, kSctFunctionReadTable = 1, kSctTableTemperatureHistory = 2;

// Pages a log holds for an access method; 0 when the log is not offered.
uint16_t LogPages(const DriveConfig& config, LogAccess access, uint8_t address);

// Fills `out` (whole 512-byte pages) from `page` on. False when the log or a
// page is not there (the command is then aborted).
bool ReadDeviceLog(const DriveConfig& config, const DriveState& state, int64_t nowMs, LogAccess access,
                   uint8_t address, uint16_t page, std::span<uint8_t> out);

// Stores host-written pages (host-specific logs) or runs an SCT command
// (log E0h). False when the write is refused.
bool WriteDeviceLog(const DriveConfig& config, DriveState& state, LogAccess access, uint8_t address, uint16_t page,
                    std::span<const uint8_t> data);

// SCT status page and the temperature history table, for tests and viewers.
void BuildSctStatus(const DriveConfig& config, const DriveState& state, std::span<uint8_t, 512> page);
void BuildTemperatureHistory(const DriveConfig& config, std::span<uint8_t, 512> page);

}  // namespace care::platform::vdrive
