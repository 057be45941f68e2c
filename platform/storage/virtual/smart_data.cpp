/*
 * Builds the 512-byte SMART data and threshold pages and works out the live attribute values.
 * CurrentAttributes copies the configured attributes and overrides the raw values of 09h, 0Ch, C2h
 * and F1h from the drive state and clock. BuildSmartData and SmartThresholdExceeded both read
 * through it, while BuildSmartThresholds uses the configured list unchanged. Both page builders
 * fill at most kSmartAttributeSlots twelve-byte slots after the revision word and seal the
 * checksum last, because it covers every byte written before it.
 */
#include "platform/storage/virtual/smart_data.h"

#include <algorithm>

#include "platform/storage/virtual/byte_fields.h"
#include "platform/storage/virtual/self_test.h"

namespace care::platform::vdrive {
namespace {

constexpr uint16_t kSmartRevision = 0x0010;
// Raw fields are 48 bits wide; the counter sums below wrap at this width instead of spilling into
// the next slot.
constexpr uint64_t kRawMask = (1ull << 48) - 1;

// The value is clamped to the signed byte range, then stored as two's complement, so -5 becomes
// 0xFB and 300 becomes 0x7F.
uint8_t TempByte(int t) { return static_cast<uint8_t>(static_cast<int8_t>(std::clamp(t, -128, 127))); }

// Rounds up to whole minutes and saturates at 255: 90 s gives 2, 0 s gives 0.
uint8_t PollingMinutes(uint32_t seconds) { return static_cast<uint8_t>(std::min<uint32_t>((seconds + 59) / 60, 0xFF)); }

}  // namespace

uint32_t PowerOnHours(const DriveConfig& config, const DriveState& state, int64_t nowMs) {
    uint64_t base = 0;
    for (const auto& a : config.attributes)
        if (a.id == 0x09) base = a.raw & 0xFFFFFFFF;
    // Counts whole hours since the state was created, and a clock earlier than createdMs counts as
    // zero. For example, 7,200,000 ms elapsed adds 2 hours.
    int64_t elapsed = std::max<int64_t>(nowMs - state.createdMs, 0) / 3'600'000;
    // The sum saturates at 0xFFFFFFFF instead of wrapping.
    return static_cast<uint32_t>(std::min<uint64_t>(base + static_cast<uint64_t>(elapsed), 0xFFFFFFFF));
}

std::vector<SmartAttributeConfig> CurrentAttributes(const DriveConfig& config, const DriveState& state,
                                                    int64_t nowMs) {
    std::vector<SmartAttributeConfig> attrs = config.attributes;
    for (auto& a : attrs) {
        switch (a.id) {
        case 0x09: a.raw = PowerOnHours(config, state, nowMs); break;
        // The configured raw value is a starting count; the power cycles of this state are added
        // to it.
        case 0x0C: a.raw = (a.raw + state.powerCycles) & kRawMask; break;
        case 0xC2:
            // Current temperature in the low byte, lifetime minimum and
            // maximum in bytes 2 and 4, as SSDs commonly report it.
            a.raw = uint64_t(TempByte(config.temperature)) | uint64_t(TempByte(config.minTemp)) << 16 |
                    uint64_t(TempByte(config.maxTemp)) << 32;
            break;
        // The sectors written by this state are added to the configured raw value in the same way.
        case 0xF1: a.raw = (a.raw + state.sectorsWritten) & kRawMask; break;
        default: break;
        }
    }
    return attrs;
}

SmartPage BuildSmartData(const DriveConfig& config, const DriveState& state, int64_t nowMs) {
    SmartPage p{};
    PutLe16(p, 0, kSmartRevision);
    auto attrs = CurrentAttributes(config, state, nowMs);
    // Attributes beyond the slot count are left off the page but still count in
    // SmartThresholdExceeded.
    for (std::size_t i = 0; i < attrs.size() && i < kSmartAttributeSlots; ++i) {
        std::size_t at = 2 + 12 * i;
        p[at] = attrs[i].id;
        PutLe16(p, at + 1, attrs[i].flags);
        p[at + 3] = attrs[i].current;
        p[at + 4] = attrs[i].worst;
        PutLe48(p, at + 5, attrs[i].raw);
    }
    p[362] = state.offlineStatus;
    p[kSmartSelfTestStatusOffset] = SelfTestStatusByte(state, config, nowMs);
    PutLe16(p, 364, 0);        // off-line data collection time, seconds
    p[367] = 0x11;             // EXECUTE OFF-LINE IMMEDIATE; short and extended self-tests
    PutLe16(p, 368, 0x0003);   // saves data before power saving, attribute autosave
    p[370] = 0x01;             // error logging supported
    p[372] = PollingMinutes(config.selfTestSeconds);
    // Rounds up to whole minutes. Byte 373 saturates at FFh, while the word at 375 carries the
    // larger value: 20,000 s gives 334, so byte 373 is FFh and the word is 334.
    uint32_t extended = (config.extendedSelfTestSeconds + 59) / 60;
    p[373] = extended >= 0xFF ? 0xFF : static_cast<uint8_t>(extended);
    PutLe16(p, 375, static_cast<uint16_t>(std::min<uint32_t>(extended, 0xFFFF)));
    SealPageChecksum(p);
    return p;
}

SmartPage BuildSmartThresholds(const DriveConfig& config) {
    SmartPage p{};
    PutLe16(p, 0, kSmartRevision);
    for (std::size_t i = 0; i < config.attributes.size() && i < kSmartAttributeSlots; ++i) {
        p[2 + 12 * i] = config.attributes[i].id;
        // Each threshold slot holds only the id and the threshold; the other ten bytes stay zero.
        p[2 + 12 * i + 1] = config.attributes[i].threshold;
    }
    SealPageChecksum(p);
    return p;
}

bool SmartThresholdExceeded(const DriveConfig& config, const DriveState& state, int64_t nowMs) {
    for (const auto& a : CurrentAttributes(config, state, nowMs))
        if ((a.flags & 0x0001) && a.threshold != 0 && a.current <= a.threshold) return true;
    return false;
}

}  // namespace care::platform::vdrive
