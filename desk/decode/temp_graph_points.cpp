/*
 * Turns the drive's SCT temperature history table into graph data. ReadTempHistory unrolls the
 * ring into oldest-first samples along with the interval and limits. CurvePoints, GridLines and
 * TimeLabels then place that data using a GraphScale and GraphGeometry. Samples are converted to
 * Fahrenheit here, while the limits in TempHistory stay in Celsius.
 */
#include "desk/decode/temp_graph_points.h"

#include <algorithm>

namespace care::desk {

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

TempHistory ReadTempHistory(const uint8_t* table) {
    TempHistory h;
    if (!table) return h;
    // The size is the drive's word: never read or write past the table or
    // the sample array for it.
    h.count = std::min<int>(Le16(table + kHistSizeOffset), kMaxHistoryEntries);
    const int newest = Le16(table + kHistNewestOffset);
    // An index outside the ring leaves the default samples, interval and limits in place, but the
    // table's count is kept.
    if (newest >= h.count) return h;

    // The graph's last sample is the newest entry; the ring runs backwards
    // from it and wraps from index 0 to count - 1.
    int index = newest;
    // Slots are filled from count - 1 downward: with count 4 and newest 1, slots 3, 2, 1 and 0 get
    // entries 1, 0, 3 and 2.
    for (int i = h.count - 1; i >= 0; --i) {
        h.samples[i] = static_cast<int8_t>(table[kHistRingOffset + index]);
        index = index == 0 ? h.count - 1 : index - 1;
    }
    const int interval = Le16(table + kHistIntervalOffset);
    // An interval of 0 counts as one minute, so TimeLabels never divides by zero.
    h.minutesPerSample = interval == 0 ? 1 : interval;
    const uint8_t* l = table + kHistLimitsOffset;
    if (std::none_of(l, l + 4, [](uint8_t b) { return b == 0x80; }))
        h.limits = {static_cast<int8_t>(l[0]), static_cast<int8_t>(l[1]), static_cast<int8_t>(l[2]),
                    static_cast<int8_t>(l[3])};
    return h;
}

std::vector<GraphPoint> CurvePoints(const TempHistory& history, const GraphScale& scale, const GraphGeometry& geometry,
                                    bool fahrenheit) {
    std::vector<GraphPoint> points;
    bool haveLast = false;
    int last = 0;
    // At most 512 samples are placed, spread over n positions across the plot width.
    const int n = std::min(history.count, kGraphSamples);
    for (int i = 0; i < n; ++i) {
        if (history.samples[i] != kNoSample) {
            last = fahrenheit ? ToFahrenheit(history.samples[i]) : history.samples[i];
            haveLast = true;
        }
        if (haveLast) points.push_back({geometry.SampleX(i, n), geometry.ValueY(last, scale)});
    }
    return points;
}

std::vector<GridLine> GridLines(const GraphScale& scale, const GraphGeometry& geometry, bool fahrenheit) {
    std::vector<GridLine> lines;
    for (int v = scale.bottom; v <= scale.top; v += scale.step)
        lines.push_back({v, geometry.ValueY(v, scale), std::to_string(v) + (fahrenheit ? " F" : " C")});
    return lines;
}

std::vector<TimeLabel> TimeLabels(const TempHistory& history, const GraphGeometry& geometry) {
    std::vector<TimeLabel> labels;
    const int n = history.count;
    const int mps = history.minutesPerSample;
    // There are no labels with no samples, or with 3 or more minutes per sample.
    if (n <= 0 || mps >= 3) return labels;
    int step = n >= 129 ? 60 : 20;
    if (mps > 1) step *= 3;
    // Example: 128 samples at 1 minute give step 20 and labels at positions 108, 88, ..., 8,
    // reading -20min to -120min. At 2 minutes per sample, step 60 places labels 30 samples apart.
    const int samplesPerStep = step / mps;
    for (int position = n - samplesPerStep, age = step; position > 0; position -= samplesPerStep, age += step)
        labels.push_back({geometry.SampleX(position, n), "-" + std::to_string(age) + "min"});
    return labels;
}

}  // namespace care::desk
