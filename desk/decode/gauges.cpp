#include "desk/decode/gauges.h"

#include <algorithm>

namespace care::desk {

namespace {

int ClampSegment(int v) { return std::clamp(v, 0, kGaugeSegments); }

// 0 (no wear) and 1-100 share the Normal band: the needle runs from 48 down
// to 25.
int NormalNeedle(int h) { return h == 0 ? 48 : 49 - h * 245 / 1010; }

}  // namespace

HealthGauge MakeHealthGauge(bool healthRead, bool rotating, int32_t listIndex, int32_t health) {
    HealthGauge g;
    if (!healthRead) return g;
    g.read = true;
    g.texts = listIndex != 0;
    const int h = health;
    if (rotating) {   // SMART status: 0 good, anything else exceeded
        g.band = h != 0 ? kBandWarning : kBandNormal;
        return g;
    }
    g.gauge = true;
    if (listIndex != 0) {
        g.warningEnd = 4;
        if (h >= 0 && h <= 100) {
            g.band = kBandNormal;
            g.needle = NormalNeedle(h);
        } else if (h >= 101 && h <= 255) {
            g.band = kBandCaution;
            g.needle = 24 - (h - 101) * 205 / 1550;
        } else if (h >= 256) {
            g.band = kBandWarning;
            g.needle = 0;
        } else {
            // A negative life value is no reading the drive should give:
            // show it as a doubt, at the Caution/Normal border.
            g.band = kBandCaution;
            g.needle = 24;
        }
    } else {
        g.warningEnd = 0;
        if (h >= 0 && h <= 100) {
            g.band = kBandNormal;
            g.needle = NormalNeedle(h);
        } else {
            g.band = kBandCaution;
            g.needle = 24 - (h - 101) * 245 / 1550;
        }
    }
    g.needle = ClampSegment(g.needle);
    return g;
}

TemperatureGauge MakeTemperatureGauge(int maxOperating, int over, int minOperating, int under, int temperature) {
    TemperatureGauge g;
    const int lo = under - 10;
    const int span = over + 10 - lo;
    if (span <= 0) return g;
    // Every position is measured from the scale's low end, so the gauge
    // stays right when the under limit is not 0. Integer arithmetic gives
    // the truncated result exactly.
    auto at = [&](int v) { return ClampSegment((v - lo) * kGaugeSegments / span); };
    g.drawn = true;
    g.limits = {0, at(under), at(minOperating), at(maxOperating), at(over), kGaugeSegments};
    g.needle = at(temperature);
    return g;
}

}  // namespace care::desk
