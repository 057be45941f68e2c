#include "platform/storage/virtual/power_cycle.h"

#include "platform/storage/virtual/self_test.h"

namespace care::platform::vdrive {

void ApplyPowerCycle(DriveState& state, const DriveConfig& config, int64_t nowMs) {
    InterruptSelfTest(state, config, kSelfTestInterrupted, nowMs);
    state.locked = state.securityEnabled;
    // A host that freezes security at every boot cannot do so while the
    // drive is locked; it freezes after the unlock.
    state.frozen = config.security && config.securityFrozen && !state.locked;
    state.attemptsLeft = 5;
    state.erasePrepared = false;
    // Sanitize freeze lasts until power-on; a running sanitize operation
    // carries on after it.
    state.sanitizeFrozen = false;
    state.dipmEnabled = config.dipmEnabled;
    state.writeCacheEnabled = true;
    ++state.powerCycles;
}

bool PowerCycle(const std::filesystem::path& listFile, const VirtualDriveEntry& entry, const DriveClock& clock) {
    auto config = LoadDriveConfig(listFile, entry.section);
    if (!config) return false;
    if (!entry.image.empty()) config->image = entry.image;
    int64_t now = clock();
    auto session = StateSession::Open(*config, now);
    if (!session) return false;
    ApplyPowerCycle(session->state(), *config, now);
    return session->Save();
}

}  // namespace care::platform::vdrive
