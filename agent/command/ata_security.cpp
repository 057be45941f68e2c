#include "agent/command/ata_security.h"

#include <string.h>

#include <algorithm>

#include "agent/command/erase_password.h"

namespace care {

namespace {

constexpr std::size_t kPasswordBytes = 32;

int SendBlock(CDriveAccess& access, uint8_t command, uint16_t controlWord, std::string_view password,
              uint32_t timeoutSeconds) {
    auto block = SecurityBlock(controlWord, password);
    _ATA_REQUEST r = SecurityDataRequest(command, block, timeoutSeconds);
    const int rc = access.driveHandle.AtaPassThrough(r);
    // The block holds the password: it goes once sent, whatever the drive said.
    explicit_bzero(block.data(), block.size());
    return rc;
}

}  // namespace

std::array<uint8_t, 512> SecurityBlock(uint16_t controlWord, std::string_view password) {
    std::array<uint8_t, 512> block{};
    block[0] = static_cast<uint8_t>(controlWord & 0xFF);
    block[1] = static_cast<uint8_t>(controlWord >> 8);
    const std::size_t n = std::min(password.size(), kPasswordBytes);
    std::copy_n(password.begin(), n, block.begin() + 2);
    return block;
}

_ATA_REQUEST SecurityDataRequest(uint8_t command, std::span<const uint8_t, 512> block, uint32_t timeoutSeconds) {
    _ATA_REQUEST r = MakeAtaRequest({0, 0, 0, 0, 0, 0xA0, command}, kDataOut, const_cast<uint8_t*>(block.data()), 512,
                                    timeoutSeconds, kSatBlocksOut);
    r.satCurrent[kRegCount] = 1;
    return r;
}

_ATA_REQUEST SecurityErasePrepareRequest(uint32_t timeoutSeconds) {
    return MakeAtaRequest({0, 0, 0, 0, 0, 0xA0, kSecurityErasePrepare}, kDataNone, nullptr, 0, timeoutSeconds,
                          kSatNoData);
}

int AtaSecuritySetPassword(CDriveAccess& access, std::string_view password) {
    return SendBlock(access, kSecuritySetPassword, kSetPasswordControl, password, access.commandTimeout);
}

int AtaSecurityDisablePassword(CDriveAccess& access, std::string_view password) {
    return SendBlock(access, kSecurityDisablePassword, 0, password, access.commandTimeout);
}

int AtaSecurityUnlock(CDriveAccess& access, std::string_view password) {
    return SendBlock(access, kSecurityUnlock, 0, password, access.commandTimeout);
}

int AtaSecurityErasePrepare(CDriveAccess& access) {
    _ATA_REQUEST r = SecurityErasePrepareRequest(access.commandTimeout);
    return access.driveHandle.AtaPassThrough(r);
}

int AtaSecurityEraseUnit(CDriveAccess& access, uint16_t controlWord, uint32_t timeoutSeconds) {
    return SendBlock(access, kSecurityEraseUnit, controlWord & 0xFF, ErasePassword(), timeoutSeconds);
}

}  // namespace care
