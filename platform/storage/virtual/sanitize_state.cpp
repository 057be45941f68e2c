/*
 * Executes the SANITIZE DEVICE features against the persisted DriveState, and turns a running
 * operation into a completed one once its configured duration has passed. RunSanitizeCommand
 * writes the phase, operation, start time and freeze flag, and AdvanceSanitize and SanitizeRunning
 * read them. RunSanitizeCommand never advances the phase itself, so a finished operation still
 * reads as running until AdvanceSanitize has seen the current time. A refusal aborts the command
 * with a reason in LBA and a zero COUNT. A started erase asks the caller to wipe the medium
 * through SanitizeOutcome.wipe.
 */
#include "platform/storage/virtual/sanitize_state.h"

#include <algorithm>

#include "platform/storage/virtual/self_test.h"

namespace care::platform::vdrive {
namespace {

// Reasons in LBA (7:0) of a refused sanitize command.
constexpr uint8_t kReasonUnspecified = 0x00, kReasonUnsupported = 0x02, kReasonFrozen = 0x03;

// Starts from the standard abort output, then overwrites LBA with the reason and clears COUNT, so
// the host finds the reason in LBA (7:0).
AtaOutput Refuse(const AtaInput& in, uint8_t reason) {
    AtaOutput out = AtaAbort(in);
    out.lba = reason;
    out.count = 0;
    return out;
}

// Widened to 64 bits before the multiply so a large seconds value cannot overflow; for example, 30
// seconds gives 30000 ms.
int64_t DurationMs(const DriveConfig& config) { return int64_t(config.sanitizeSeconds) * 1000; }

}  // namespace

// Only a Running operation moves, and only to Succeeded, so repeated calls are harmless.
void AdvanceSanitize(DriveState& state, const DriveConfig& config, int64_t nowMs) {
    if (state.sanitizePhase == SanitizePhase::Running && nowMs - state.sanitizeStartMs >= DurationMs(config))
        state.sanitizePhase = SanitizePhase::Succeeded;
}

SanitizeOutcome RunSanitizeCommand(const DriveConfig& config, DriveState& state, const AtaInput& in, int64_t nowMs) {
    SanitizeOutcome r;
    // Without sanitize support every feature aborts with no reason code, status included.
    if (!config.sanitize) {
        r.output = AtaAbort(in);
        return r;
    }
    // Only the low 32 bits of LBA are compared with the keys.
    uint32_t key = static_cast<uint32_t>(in.lba);
    switch (in.feature) {
    case kSanitizeStatus: {
        AtaOutput out;
        // COUNT combines independent flags, so a frozen drive whose last operation succeeded
        // reports both bits.
        out.count = static_cast<uint16_t>((state.sanitizePhase == SanitizePhase::Succeeded ? kSanitizeCompletedOk : 0) |
                                          (SanitizeRunning(state) ? kSanitizeInProgress : 0) |
                                          (state.sanitizeFrozen ? kSanitizeFrozen : 0));
        // Progress as a fraction of 65536 while running, FFFFh otherwise.
        uint64_t progress = 0xFFFF;
        if (SanitizeRunning(state)) {
            // The max keeps the division defined when sanitizeSeconds is 0. The clamp keeps a
            // clock that went backwards or past the end within 0..total. With 10 s configured and
            // 2.5 s elapsed, 2500*65536/10000 = 16384. The cap at FFFEh keeps a finished but not
            // yet advanced operation from reporting FFFFh.
            int64_t total = std::max<int64_t>(DurationMs(config), 1);
            int64_t done = std::clamp<int64_t>(nowMs - state.sanitizeStartMs, 0, total);
            progress = std::min<uint64_t>(static_cast<uint64_t>(done * 65536 / total), 0xFFFE);
        }
        out.lba = progress;
        out.device = in.device;
        r.output = out;
        return r;
    }
    case kSanitizeCryptoScramble:
    case kSanitizeBlockErase: {
        bool crypto = in.feature == kSanitizeCryptoScramble;
        // The order of checks decides the reason: an unsupported operation reports 02h even on a
        // frozen drive, and freeze is reported before a wrong key, a running operation or a locked
        // drive.
        if (!(crypto ? config.cryptoScramble : config.blockErase)) {
            r.output = Refuse(in, kReasonUnsupported);
            return r;
        }
        if (state.sanitizeFrozen) {
            r.output = Refuse(in, kReasonFrozen);
            return r;
        }
        if (key != (crypto ? kCryptoScrambleKey : kBlockEraseKey) || SanitizeRunning(state) || state.locked) {
            r.output = Refuse(in, kReasonUnspecified);
            return r;
        }
        // Starting an erase ends any running self-test as interrupted before the sanitize state is
        // recorded.
        InterruptSelfTest(state, config, kSelfTestInterrupted, nowMs);
        state.sanitizePhase = SanitizePhase::Running;
        state.sanitizeOperation = in.feature;
        state.sanitizeStartMs = nowMs;
        r.output = AtaGood(in);
        // The erase itself is left to the caller; this code only records that it started.
        r.wipe = true;
        return r;
    }
    case kSanitizeFreezeLock:
        // Freeze lock needs its own key and is refused while an operation runs, but it is accepted
        // on a locked drive and on a drive that is already frozen.
        if (key != kFreezeLockKey || SanitizeRunning(state)) {
            r.output = Refuse(in, kReasonUnspecified);
            return r;
        }
        state.sanitizeFrozen = true;
        r.output = AtaGood(in);
        return r;
    default:   // overwrite, antifreeze and anything else are not offered
        r.output = Refuse(in, kReasonUnsupported);
        return r;
    }
}

}  // namespace care::platform::vdrive
