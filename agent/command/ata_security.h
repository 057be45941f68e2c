// The SECURITY feature set: passwords, unlock, erase.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "agent/command/ata_request.h"
#include "agent/command/drive_access.h"

namespace care {

inline constexpr uint8_t kSecuritySetPassword = 0xF1;
inline constexpr uint8_t kSecurityUnlock = 0xF2;
inline constexpr uint8_t kSecurityErasePrepare = 0xF3;
inline constexpr uint8_t kSecurityEraseUnit = 0xF4;
inline constexpr uint8_t kSecurityDisablePassword = 0xF6;

// Control word of SET PASSWORD: master password capability Maximum (bit 8),
// user password (bit 0 clear).
inline constexpr uint16_t kSetPasswordControl = 0x0100;

// 512-byte data block: word 0 = control word, bytes 2-33 = the password
// (at most its first 32 bytes), the rest zero.
std::array<uint8_t, 512> SecurityBlock(uint16_t controlWord, std::string_view password);

// A command that sends a security block (Sector Count 1 in the SAT block).
_ATA_REQUEST SecurityDataRequest(uint8_t command, std::span<const uint8_t, 512> block, uint32_t timeoutSeconds);
_ATA_REQUEST SecurityErasePrepareRequest(uint32_t timeoutSeconds);

int AtaSecuritySetPassword(CDriveAccess& access, std::string_view password);
int AtaSecurityDisablePassword(CDriveAccess& access, std::string_view password);
int AtaSecurityUnlock(CDriveAccess& access, std::string_view password);
int AtaSecurityErasePrepare(CDriveAccess& access);
// Erases with ErasePassword(); the low byte of controlWord selects normal (0)
// or enhanced (2) erase of the user password.
int AtaSecurityEraseUnit(CDriveAccess& access, uint16_t controlWord, uint32_t timeoutSeconds);

}  // namespace care
