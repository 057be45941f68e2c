#include "agent/jobs/erase/erase_commands.h"

#include <array>
#include <thread>

#include "agent/command/ata_identify.h"
#include "agent/command/ata_sanitize.h"
#include "agent/command/ata_security.h"
#include "common/job_records.h"
#include "common/result_codes.h"

namespace care::host {

namespace {

// IDENTIFY word 128, the security status.
constexpr std::size_t kSecurityStatusByte = 256;
constexpr uint8_t kSecurityEnabledBit = 0x02, kSecurityLockedBit = 0x04;
// ERASE UNIT control word: bit 1 selects the enhanced erase.
constexpr uint16_t kEnhancedEraseControl = 0x0002;

int SecurityErase(CDriveAccess& access, bool enhanced, uint32_t timeoutSeconds, std::string_view password) {
    int rc = AtaSecuritySetPassword(access, password);
    if (rc == result::kDriveOk) rc = AtaSecurityErasePrepare(access);
    if (rc != result::kDriveOk) return rc;
    // ERASE UNIT with the same password as SET PASSWORD, read once per job.
    const auto block = SecurityBlock(enhanced ? kEnhancedEraseControl : 0, password);
    _ATA_REQUEST r = SecurityDataRequest(kSecurityEraseUnit, block, timeoutSeconds);
    return access.driveHandle.AtaPassThrough(r);
}

}  // namespace

bool IsEraseMode(int32_t mode) {
    return mode == kEraseSecurityNormal || mode == kEraseSecurityEnhanced || mode == kEraseSanitizeBlock ||
           mode == kEraseSanitizeCrypto;
}

int32_t EraseLogFunction(int32_t mode) { return ((mode >> 1) & 3) + kLogEraseNormal + ((mode & 8) ? 3 : 0); }

int RunEraseCommands(CDriveAccess& access, int32_t mode, uint32_t timeoutSeconds, std::string_view password,
                     const ErasePacing& pacing) {
    int rc = result::kRefused;
    switch (mode) {
    case kEraseSecurityNormal:
    case kEraseSecurityEnhanced:
        return SecurityErase(access, mode == kEraseSecurityEnhanced, timeoutSeconds, password);
    case kEraseSanitizeBlock: rc = AtaSanitizeBlockErase(access, timeoutSeconds); break;
    case kEraseSanitizeCrypto: rc = AtaSanitizeCryptoErase(access, timeoutSeconds); break;
    default: return result::kRefused;
    }
    // The command only starts the operation; the drive says when it ended.
    return rc == result::kDriveOk ? WaitForSanitize(access, timeoutSeconds, pacing) : rc;
}

int WaitForSanitize(CDriveAccess& access, uint32_t timeoutSeconds, const ErasePacing& pacing) {
    const auto deadline = pacing.now() + std::chrono::seconds(timeoutSeconds) + pacing.margin;
    for (;;) {
        uint8_t status = 0;
        if (const int rc = AtaSanitizeStatusCount(access, status); rc != result::kDriveOk) return rc;
        if (status & kSanitizeCompletedBit) return result::kDriveOk;
        if (!(status & kSanitizeInProgressBit)) return result::kDriveError;
        if (pacing.now() >= deadline) return result::kDriveAtaFailed;
        if (pacing.sleep)
            pacing.sleep(pacing.interval);
        else
            std::this_thread::sleep_for(pacing.interval);
    }
}

void RemoveErasePassword(CDriveAccess& access, std::string_view password) {
    std::array<uint8_t, 512> identify{};
    if (AtaIdentifyDevice(access, identify) != result::kDriveOk) return;
    const uint8_t security = identify[kSecurityStatusByte];
    if (!(security & kSecurityEnabledBit)) return;
    if (security & kSecurityLockedBit) AtaSecurityUnlock(access, password);
    AtaSecurityDisablePassword(access, password);
}

}  // namespace care::host
