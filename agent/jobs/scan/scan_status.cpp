/*
 * Decodes the SMART self-test status byte into a reading, finds the drive's polling estimate, and
 * turns it into the scan's time limit.
 */
#include "agent/jobs/scan/scan_status.h"

#include <algorithm>

#include "common/result_codes.h"

namespace care::host {

SelfTestReading ReadSelfTestStatus(uint8_t statusByte) {
    const int status = statusByte >> 4;
    const int tenthsLeft = statusByte & 0x0F;
    switch (status) {
    // A drive that claims more than ten tenths left has done nothing yet.
    case 15: return {true, std::max(0, 100 - 10 * tenthsLeft), 0};
    case 0: return {false, 0, result::kScanPassed};
    case 1:
    case 2: return {false, 0, result::kScanAborted};
    case 3: return {false, 0, result::kScanFatal};
    case 4:
    case 5:
    case 6:
    case 8: return {false, 0, result::kScanFailed};
    case 7: return {false, 0, result::kScanReadFailure};
    default: return {false, 0, result::kScanReservedStatus};   // 9-14
    }
}

uint32_t SelfTestPollingMinutes(std::span<const uint8_t, 512> smartData, bool extended) {
    if (!extended) return smartData[kSmartShortPollingMinutes];
    const uint8_t minutes = smartData[kSmartExtendedPollingMinutes];
    // When this byte is 0xFF, the estimate is the little-endian word at 375 and 376; bytes 0x2C
    // and 0x01 give 300 minutes.
    if (minutes != 0xFF) return minutes;
    return static_cast<uint32_t>(smartData[kSmartExtendedPollingWord] | smartData[kSmartExtendedPollingWord + 1] << 8);
}

std::chrono::minutes SelfTestTimeLimit(uint32_t pollingMinutes, bool extended) {
    // Example: extended with estimate 0 uses 120, so the limit is 2 × 120 + 5 = 245 minutes; the
    // estimate is widened before doubling.
    const uint32_t estimate = pollingMinutes != 0 ? pollingMinutes : (extended ? 120u : 2u);
    return std::chrono::minutes(2 * int64_t{estimate} + 5);
}

}  // namespace care::host
