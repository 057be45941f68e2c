// The two gauges of the drive information tab. A gauge is 48 segments, each
// coloured Warning, Caution or Normal by the gauge's limits, and a needle
// at one of 49 positions (0-48).
#pragma once

#include <array>
#include <cstdint>

namespace care::desk {

inline constexpr int kGaugeSegments = 48;

enum HealthBand { kBandNormal = 0, kBandCaution = 1, kBandWarning = 2 };

struct HealthGauge {
    bool read = false;        // the drive reported its health (flag 0x8)
    bool gauge = false;       // a gauge is drawn (not for hard disks)
    bool texts = false;       // "Normal"/"Caution"/"Warning" and the description (listed drives only)
    int band = kBandNormal;
    int warningEnd = 0;       // segments [0, warningEnd) Warning, [warningEnd, 24) Caution, [24, 48) Normal
    int needle = 0;           // 0-48
};

// The health gauge of a drive: whether its health was read and it rotates
// (record flags 0x8 and 0x40), its supported-drive index and its health
// value (life value of an SSD, SMART status of a hard disk).
HealthGauge MakeHealthGauge(bool healthRead, bool rotating, int32_t listIndex, int32_t health);

// String ids of the band's word and description.
inline uint32_t HealthTextId(int band) { return 3020 + band; }
inline uint32_t HealthDescriptionId(int band) { return 3400 + band; }

struct TemperatureGauge {
    bool drawn = false;
    // Segment limits: [l0, l1) Warning, [l1, l2) Caution, [l2, l3) Normal,
    // [l3, l4) Caution, [l4, l5) Warning; l0 = 0 and l5 = 48.
    std::array<int, 6> limits{};
    int needle = 0;   // 0-48
};

// The scale runs from under - 10 to over + 10 degrees over the 48 segments.
// Limits and the needle are clamped to the segments; a span of 0 or less
// (contradicting limits) draws no gauge.
TemperatureGauge MakeTemperatureGauge(int maxOperating, int over, int minOperating, int under, int temperature);

}  // namespace care::desk
