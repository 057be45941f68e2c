#include "platform/storage/virtual/self_test.h"

#include <algorithm>

#include "platform/storage/virtual/byte_fields.h"
#include "platform/storage/virtual/smart_data.h"

namespace care::platform::vdrive {
namespace {

constexpr std::size_t kLogEntries = 21, kExtLogEntries = 19;

int64_t DurationMs(const DriveConfig& config, uint8_t number) {
    uint32_t seconds = number == kExtendedSelfTest ? config.extendedSelfTestSeconds : config.selfTestSeconds;
    return int64_t(seconds) * 1000;
}

// Tenths of the test still to run, 1..9 while it runs.
uint8_t TenthsRemaining(const DriveState& state, const DriveConfig& config, int64_t nowMs) {
    int64_t total = DurationMs(config, state.selfTestNumber);
    int64_t left = std::max<int64_t>(total - std::max<int64_t>(nowMs - state.selfTestStartMs, 0), 0);
    if (total <= 0) return 1;
    int64_t tenths = (left * 10 + total - 1) / total;
    return static_cast<uint8_t>(std::clamp<int64_t>(tenths, 1, 9));
}

void Record(DriveState& state, const DriveConfig& config, uint8_t number, uint8_t status, int64_t nowMs) {
    SelfTestRecord r;
    r.number = number;
    r.status = status;
    r.hours = static_cast<uint16_t>(std::min<uint32_t>(PowerOnHours(config, state, nowMs), 0xFFFF));
    state.selfTests.push_back(r);
    if (state.selfTests.size() > DriveState::kSelfTestHistory)
        state.selfTests.erase(state.selfTests.begin(),
                              state.selfTests.end() - static_cast<std::ptrdiff_t>(DriveState::kSelfTestHistory));
}

}  // namespace

uint8_t SelfTestStatusByte(const DriveState& state, const DriveConfig& config, int64_t nowMs) {
    if (state.selfTestNumber == 0) return state.selfTestStatus;
    return static_cast<uint8_t>(kSelfTestRunning << 4 | TenthsRemaining(state, config, nowMs));
}

void AdvanceSelfTest(DriveState& state, const DriveConfig& config, int64_t nowMs) {
    if (state.selfTestNumber == 0 || config.selfTestStuck) return;
    if (nowMs - state.selfTestStartMs < DurationMs(config, state.selfTestNumber)) return;
    // The configured outcome (passed unless a fault is injected) lands in the
    // status byte and the logs alike.
    Record(state, config, state.selfTestNumber, config.selfTestResult,
           state.selfTestStartMs + DurationMs(config, state.selfTestNumber));
    state.selfTestStatus = config.selfTestResult;
    state.selfTestNumber = 0;
}

void InterruptSelfTest(DriveState& state, const DriveConfig& config, uint8_t status, int64_t nowMs) {
    if (state.selfTestNumber == 0) return;
    // The log keeps how much was left; the status byte reports the plain
    // outcome until the next test starts.
    uint8_t remaining = TenthsRemaining(state, config, nowMs);
    Record(state, config, state.selfTestNumber, static_cast<uint8_t>(status << 4 | remaining), nowMs);
    state.selfTestStatus = static_cast<uint8_t>(status << 4);
    state.selfTestNumber = 0;
}

bool ExecuteOffline(DriveState& state, const DriveConfig& config, uint8_t subcommand, int64_t nowMs) {
    switch (subcommand) {
    case kOfflineRoutine:
        state.offlineStatus = 0x02;   // off-line data collection completed without error
        return true;
    case kShortSelfTest:
    case kExtendedSelfTest:
        // A new test replaces one still running, which ends as aborted.
        InterruptSelfTest(state, config, kSelfTestAbortedByHost, nowMs);
        state.selfTestNumber = subcommand;
        state.selfTestStartMs = nowMs;
        return true;
    case kShortCaptive:
    case kExtendedCaptive:
        // Captive: the command returns when the test is over, so it is
        // finished by the time anyone can look.
        InterruptSelfTest(state, config, kSelfTestAbortedByHost, nowMs);
        Record(state, config, subcommand, kSelfTestDone << 4, nowMs);
        state.selfTestStatus = kSelfTestDone << 4;
        return true;
    case kAbortSelfTest:
        InterruptSelfTest(state, config, kSelfTestAbortedByHost, nowMs);
        return true;
    default:
        return false;   // conveyance and selective self-tests are not offered
    }
}

void BuildSelfTestLog(const DriveState& state, std::span<uint8_t, 512> page) {
    std::fill(page.begin(), page.end(), 0);
    PutLe16(page, 0, 0x0001);
    std::size_t n = std::min(state.selfTests.size(), kLogEntries);
    auto first = state.selfTests.end() - static_cast<std::ptrdiff_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& r = first[static_cast<std::ptrdiff_t>(i)];
        std::size_t at = 2 + 24 * i;
        page[at] = r.number;
        page[at + 1] = r.status;
        PutLe16(page, at + 2, r.hours);
        PutLe32(page, at + 5, static_cast<uint32_t>(r.failingLba & 0x0FFFFFFF));
    }
    page[508] = static_cast<uint8_t>(n);   // most recent descriptor, 1-based; 0 = none
    SealPageChecksum(page);
}

void BuildExtendedSelfTestLog(const DriveState& state, std::span<uint8_t, 512> page) {
    std::fill(page.begin(), page.end(), 0);
    page[0] = 0x01;
    std::size_t n = std::min(state.selfTests.size(), kExtLogEntries);
    auto first = state.selfTests.end() - static_cast<std::ptrdiff_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& r = first[static_cast<std::ptrdiff_t>(i)];
        std::size_t at = 4 + 26 * i;
        page[at] = r.number;
        page[at + 1] = r.status;
        PutLe16(page, at + 2, r.hours);
        PutLe48(page, at + 5, r.failingLba);
    }
    PutLe16(page, 2, static_cast<uint16_t>(n));
    SealPageChecksum(page);
}

}  // namespace care::platform::vdrive
