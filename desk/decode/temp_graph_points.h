// What the temperature history graph draws, without drawing it: the samples
// read from the drive's 512-byte SCT temperature history table (a ring
// buffer), and the curve, grid and time labels placed on the graph's
// geometry.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "desk/decode/temperature_scale.h"

namespace care::desk {

inline constexpr int kGraphSamples = 512;
inline constexpr int8_t kNoSample = -128;   // 80h: slot never written
// Entries a 512-byte table holds after its 34-byte header.
inline constexpr int kMaxHistoryEntries = 478;

// Table offsets (little-endian).
inline constexpr int kHistIntervalOffset = 4;   // uint16 logging interval, minutes
inline constexpr int kHistLimitsOffset = 6;     // int8 max operating, over, min operating, under
inline constexpr int kHistSizeOffset = 30;      // uint16 entries in the ring
inline constexpr int kHistNewestOffset = 32;    // uint16 index of the newest entry
inline constexpr int kHistRingOffset = 34;

struct TempHistory {
    std::array<int8_t, kGraphSamples> samples;   // oldest first; kNoSample = none
    int count = 128;                              // samples on the time axis
    int minutesPerSample = 1;
    TempLimits limits;                            // degrees Celsius
    TempHistory() { samples.fill(kNoSample); }
};

// The graph's data for `table`, or the empty default graph when the table
// is absent (the drive could not be asked). The count is the table's size
// capped at 478; only a newest index below it brings samples, the interval
// and the limits, and limits with an 80h byte (not reported) are not taken.
TempHistory ReadTempHistory(const uint8_t* table /* 512 bytes or null */);

struct GraphPoint {
    int x;
    int y;
    bool operator==(const GraphPoint&) const = default;
};

// The curve: one point per sample from the first valid one on; a missing
// sample repeats the last valid value.
std::vector<GraphPoint> CurvePoints(const TempHistory& history, const GraphScale& scale, const GraphGeometry& geometry,
                                    bool fahrenheit);

// A grid line at a value's y with its label ("20 C").
struct GridLine {
    int value;
    int y;
    std::string label;
};
std::vector<GridLine> GridLines(const GraphScale& scale, const GraphGeometry& geometry, bool fahrenheit);

// A time label centred at x: "-20min". Only with fewer than 3 minutes per
// sample; every 20 minutes (60 from 129 samples on), three times that with
// more than 1 minute per sample, walking left from the newest sample while
// samples remain; the right end itself is not labelled.
struct TimeLabel {
    int x;
    std::string text;
    bool operator==(const TimeLabel&) const = default;
};
std::vector<TimeLabel> TimeLabels(const TempHistory& history, const GraphGeometry& geometry);

}  // namespace care::desk
