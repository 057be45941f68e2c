// SMART commands (B0h with the signature 4Fh/C2h in LBA Mid/High).
#pragma once

#include <cstdint>
#include <span>

#include "agent/command/ata_request.h"
#include "agent/command/drive_access.h"

namespace care {

// SMART subcommands (Features).
inline constexpr uint8_t kSmartReadData = 0xD0;
inline constexpr uint8_t kSmartReadThresholds = 0xD1;
inline constexpr uint8_t kSmartExecuteOffline = 0xD4;
inline constexpr uint8_t kSmartReadLog = 0xD5;
inline constexpr uint8_t kSmartWriteLog = 0xD6;
inline constexpr uint8_t kSmartReturnStatus = 0xDA;

// EXECUTE OFF-LINE IMMEDIATE subcommands (LBA Low).
inline constexpr uint8_t kSelfTestShort = 0x01;
inline constexpr uint8_t kSelfTestExtended = 0x02;
inline constexpr uint8_t kSelfTestAbort = 0x7F;

// SMART RETURN STATUS answers (LBA High x 256 + LBA Mid).
inline constexpr uint16_t kSmartStatusGood = 0xC24F;
inline constexpr uint16_t kSmartStatusExceeded = 0x2CF4;

_ATA_REQUEST SmartExecuteOfflineRequest(uint8_t subcommand, uint32_t timeoutSeconds);
// READ DATA, READ THRESHOLDS or READ LOG: Sector Count = length / 512.
_ATA_REQUEST SmartReadRequest(std::span<uint8_t> data, uint8_t feature, uint8_t logAddress, uint32_t timeoutSeconds);
// WRITE LOG of one block to the SCT command log E0h.
_ATA_REQUEST SmartWriteSctRequest(std::span<const uint8_t, 512> data, uint32_t timeoutSeconds);
// Non-data, with CK_COND so that a translation layer returns the registers.
_ATA_REQUEST SmartReturnStatusRequest(uint32_t timeoutSeconds);

int AtaSmartShortSelfTest(CDriveAccess& access);
int AtaSmartExtendedSelfTest(CDriveAccess& access);
int AtaSmartAbortSelfTest(CDriveAccess& access);

// Reads data.size() bytes. When the first attempt fails on a directly
// attached drive and more than one block is asked, it is tried once more at
// twice the length (some drives want that) into a buffer of its own; only
// the asked length reaches the caller.
int AtaSmartRead(CDriveAccess& access, std::span<uint8_t> data, uint8_t feature, uint8_t logAddress,
                 CDriveHandle* handle = nullptr);

int AtaSmartWriteSctCommand(CDriveAccess& access, std::span<const uint8_t, 512> data, CDriveHandle* handle = nullptr);

// status: 0 threshold not exceeded, 255 exceeded. Returns 255 when the drive
// answers with neither signature.
int AtaSmartReturnStatus(CDriveAccess& access, int& status, CDriveHandle* handle = nullptr);

}  // namespace care
