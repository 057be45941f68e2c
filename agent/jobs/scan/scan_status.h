// What the drive's SMART data says about its self-test: the execution
// status byte read as the scan's outcome, and how long a test may stay "in
// progress" before the scan gives up on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace care::host {

// Offsets in the 512-byte SMART READ DATA page.
inline constexpr std::size_t kSmartSelfTestStatus = 363;
inline constexpr std::size_t kSmartShortPollingMinutes = 372;
inline constexpr std::size_t kSmartExtendedPollingMinutes = 373;   // FFh: the word at 375 holds it
inline constexpr std::size_t kSmartExtendedPollingWord = 375;

struct SelfTestReading {
    bool running = false;   // status 15: still in progress
    int32_t percent = 0;    // while running: 100 - 10 x tenths left
    int32_t result = 0;     // once finished: 5000-5009
};

// Reads the self-test execution status byte: high nibble the status, low
// nibble the tenths of the test still to run.
SelfTestReading ReadSelfTestStatus(uint8_t statusByte);

// The drive's own estimate of the test, in minutes; 0 when it gives none.
uint32_t SelfTestPollingMinutes(std::span<const uint8_t, 512> smartData, bool extended);

// How long the scan follows a test that stays in progress: twice the
// drive's estimate and five minutes more; with no estimate, as if the drive
// had said 2 minutes (short) or 120 minutes (extended).
std::chrono::minutes SelfTestTimeLimit(uint32_t pollingMinutes, bool extended);

}  // namespace care::host
