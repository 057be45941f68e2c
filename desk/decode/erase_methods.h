// What the Secure Erase page reads from a drive record: whether the drive
// may be erased at all, which of the four erase methods it offers, the
// erase-time texts of IDENTIFY words 89/90, the estimate in seconds, and
// the progress shown while the erase runs.
#pragma once

#include <cstdint>

#include "common/drive_info.h"

namespace care::desk {

// Modes of request 19.
enum EraseMode : int32_t {
    kEraseNormal = 1,
    kEraseEnhanced = 2,
    kEraseBlock = 4,
    kEraseCrypto = 8,
};

// The positive-list index of a drive that may be erased, else 0: not listed,
// failing (health 256, only with `healthCheck`), or a listed or brand USB
// drive without the erase capability.
int32_t EraseEligibility(const _DRIVE_INFO& drive, bool healthCheck);

struct EraseMethods {
    bool normal = false, enhanced = false, block = false, crypto = false;
    bool Any() const { return normal || enhanced || block || crypto; }
    bool Offers(int32_t mode) const;
    bool operator==(const EraseMethods&) const = default;
};

// The methods a drive offers by its IDENTIFY data, flags and sanitize
// status; none for a drive that is not eligible (with the health check).
EraseMethods AvailableEraseMethods(const _DRIVE_INFO& drive);

// Whether IDENTIFY word 128 says the drive is security-locked.
bool SecurityLocked(const _DRIVE_INFO& drive);

// The method chosen after the methods changed: an unavailable sanitize
// method falls back to normal; without normal and enhanced, crypto and then
// block (block wins) take over. An unavailable enhanced choice also falls
// back to normal, so that a method the drive lacks is never preselected.
int32_t ChooseEraseMode(int32_t current, const EraseMethods& methods);

// The erase-time text of IDENTIFY word 89 (normal) or 90 (enhanced):
// string 4000 with hours and minutes, or 4001 when the drive does not know.
struct EraseTimeText {
    uint32_t stringId;
    int hours = 0, minutes = 0;
    bool operator==(const EraseTimeText&) const = default;
};
inline constexpr uint32_t kEraseTimeKnown = 4000, kEraseTimeUnknown = 4001;
EraseTimeText EraseTimeTextOf(uint16_t word);

// IDENTIFY word `index` of the record.
uint16_t IdentifyWord(const _DRIVE_INFO& drive, int index);

// The estimate of a security erase in seconds from word 89 or 90: two
// minutes per unit, the extended 15-bit field when bit 15 is set.
uint32_t GetEraseEstimateSeconds(uint16_t word);
// Sanitize methods report no time; they are given two minutes.
inline constexpr uint32_t kSanitizeEstimateSeconds = 120;

// The progress shown `elapsedMs` after the start of an erase estimated at
// `estimateSeconds`.
struct EraseProgress {
    int percent;
    uint32_t remainingSeconds;
    bool operator==(const EraseProgress&) const = default;
};
EraseProgress EraseProgressAt(uint32_t estimateSeconds, uint32_t elapsedMs);

}  // namespace care::desk
