/*
 * Works out the Secure Erase page's choices from one drive record: whether it may be erased, which
 * methods IDENTIFY words 128 and 59 and the record's flags allow, the mode to preselect, and the
 * time and progress figures from words 89/90. AvailableEraseMethods runs EraseEligibility with the
 * health check before reading any word, and ChooseEraseMode works on its result. Nothing here
 * keeps state.
 */
#include "desk/decode/erase_methods.h"

#include "common/progress_percent.h"

namespace care::desk {

namespace {

constexpr int32_t kFailingHealth = 256;

// Word 128, the security status.
constexpr uint16_t kSecuritySupported = 1 << 0, kSecurityLocked = 1 << 2, kSecurityFrozen = 1 << 3,
                   kEnhancedEraseSupported = 1 << 5;
// Word 59, the sanitize capabilities.
constexpr uint16_t kSanitizeFeature = 1 << 12, kCryptoScramble = 1 << 13, kBlockErase = 1 << 15;

}  // namespace

uint16_t IdentifyWord(const _DRIVE_INFO& drive, int index) {
    return static_cast<uint16_t>(drive.identify[index * 2] | drive.identify[index * 2 + 1] << 8);
}

int32_t EraseEligibility(const _DRIVE_INFO& drive, bool healthCheck) {
    if (healthCheck && drive.health == kFailingHealth) return 0;
    if (drive.listIndex == 0) return 0;
    // A listed or brand USB drive needs the secure-erase flag as well; a drive with neither flag
    // passes on its list index alone.
    if ((drive.flags & (kDriveCapsFromBrandUsb | kDriveListed)) && !(drive.flags & kDriveCanSecureErase)) return 0;
    return drive.listIndex;
}

bool EraseMethods::Offers(int32_t mode) const {
    switch (mode) {
        case kEraseNormal: return normal;
        case kEraseEnhanced: return enhanced;
        case kEraseBlock: return block;
        case kEraseCrypto: return crypto;
        default: return false;
    }
}

bool SecurityLocked(const _DRIVE_INFO& drive) { return IdentifyWord(drive, 128) & kSecurityLocked; }

EraseMethods AvailableEraseMethods(const _DRIVE_INFO& drive) {
    EraseMethods m;
    if (EraseEligibility(drive, true) == 0) return m;
    const uint16_t security = IdentifyWord(drive, 128);
    m.normal = (security & kSecuritySupported) && !(security & (kSecurityLocked | kSecurityFrozen));
    m.enhanced = m.normal && (security & kEnhancedEraseSupported);
    const uint16_t sanitize = IdentifyWord(drive, 59);
    // Both sanitize methods need the feature bit, no frozen-sanitize or USB flag, a sanitize
    // status result that is a multiple of 100, and an unlocked drive.
    const bool sanitizeUsable = (sanitize & kSanitizeFeature) && !(drive.flags & (kDriveSanitizeFrozen | kDriveBehindUsb)) &&
                                drive.sanitizeStatusResult % 100 == 0 && !(security & kSecurityLocked);
    m.block = sanitizeUsable && (sanitize & kBlockErase);
    m.crypto = sanitizeUsable && (sanitize & kCryptoScramble);
    return m;
}

int32_t ChooseEraseMode(int32_t current, const EraseMethods& methods) {
    int32_t mode = current;
    // Enhanced with only normal offered falls back to normal; normal itself is kept even when not
    // offered.
    if (!methods.Offers(mode) && mode != kEraseNormal) mode = kEraseNormal;
    if (!methods.normal && !methods.enhanced) {
        // Checked in this order so block overrides crypto: with only block and crypto offered, the
        // mode ends as block.
        if (methods.crypto) mode = kEraseCrypto;
        if (methods.block) mode = kEraseBlock;
    }
    return mode;
}

EraseTimeText EraseTimeTextOf(uint16_t word) {
    int minutes;
    if (word & 0x8000) {
        // With bit 15 set, 0x8050 gives 80 units, 160 minutes, so 2 hours 40; without it, only the
        // low byte counts.
        minutes = (word & 0x7FFF) * 2;
    } else if ((word & 0xFF) == 0xFF) {
        return {kEraseTimeUnknown};
    } else {
        minutes = (word & 0xFF) * 2;
    }
    return {kEraseTimeKnown, minutes / 60, minutes % 60};
}

uint32_t GetEraseEstimateSeconds(uint16_t word) {
    // The low byte 0xFF ("more than 508 minutes") is taken as it stands here.
    return (word & 0x8000) ? (word & 0x7FFFu) * 120 : (word & 0xFFu) * 120;
}

EraseProgress EraseProgressAt(uint32_t estimateSeconds, uint32_t elapsedMs) {
    const uint32_t elapsed = elapsedMs / 1000;
    // Running past the estimate shows 100% and nothing left; an estimate of 120 at 30500 ms leaves
    // 90 seconds.
    if (estimateSeconds < elapsed) return {100, 0};
    const int percent = estimateSeconds == 0 ? 0 : CalcProgressPercent(estimateSeconds, elapsed);
    return {percent, estimateSeconds - elapsed};
}

}  // namespace care::desk
