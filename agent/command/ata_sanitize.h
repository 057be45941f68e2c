// SANITIZE (B4h): status, block erase, crypto scramble.
#pragma once

#include <cstdint>

#include "agent/command/ata_request.h"
#include "agent/command/drive_access.h"

namespace care {

inline constexpr uint16_t kSanitizeStatus = 0x0000;
inline constexpr uint16_t kSanitizeCryptoScramble = 0x0011;
inline constexpr uint16_t kSanitizeBlockErase = 0x0012;

// SANITIZE STATUS EXT, with or without CK_COND for the SAT path.
_ATA_REQUEST SanitizeStatusRequest(uint32_t timeoutSeconds, bool returnRegisters);
// The erase functions carry their key in the LBA: "BkEr" (426B4572h) and
// "Cryp" (43727970h); LBA(31:24) is the previous LBA Low.
_ATA_REQUEST SanitizeBlockEraseRequest(uint32_t timeoutSeconds);
_ATA_REQUEST SanitizeCryptoEraseRequest(uint32_t timeoutSeconds);

// SANITIZE STATUS EXT output, Count(15:8).
inline constexpr uint8_t kSanitizeCompletedBit = 0x80;   // bit 15: the last operation succeeded
inline constexpr uint8_t kSanitizeInProgressBit = 0x40;  // bit 14

// frozen = 1 when the drive reports SANITIZE FROZEN (Count bit 13). Returns
// the status command's result.
int AtaSanitizeStatus(CDriveAccess& access, int& frozen, CDriveHandle* handle = nullptr);
// The same command; `countHigh` receives Count(15:8) as the drive returned it.
int AtaSanitizeStatusCount(CDriveAccess& access, uint8_t& countHigh, CDriveHandle* handle = nullptr);
// Sends the erase with the caller's timeout, then a status command; returns
// the erase command's result.
int AtaSanitizeBlockErase(CDriveAccess& access, uint32_t timeoutSeconds);
int AtaSanitizeCryptoErase(CDriveAccess& access, uint32_t timeoutSeconds);
// A status command whose answer nobody reads.
void AtaSendSanitizeStatus(CDriveAccess& access, CDriveHandle* handle = nullptr);

}  // namespace care
