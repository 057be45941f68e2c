// The health and temperature gauges of the drive information tab: bands,
// needles and segment limits over listed and unlisted SSDs, hard disks and
// temperatures below and above the limits.
#include "desk/decode/gauges.h"

#include <gtest/gtest.h>

#include "desk/decode/temperature_scale.h"

namespace care::desk {
namespace {

// Each row gives read, rotating, listIndex and health, and the expected gauge, texts, band,
// warning end and needle. For listed SSDs the needle falls as health rises: 0 gives 48, 100 gives
// 25, 101 gives 24, 255 gives 4 and 256 or more gives 0. The band turns Caution at 101 and Warning
// at 256. Unlisted drives show no texts and a warning end of 0. Hard disks show texts but no
// gauge.
TEST(Gauges, HealthBandsAndNeedles) {
    const struct {
        const char* what;
        bool read, rotating;
        int32_t listIndex, health;
        bool gauge, texts;
        int band, warningEnd, needle;
    } cases[] = {
        {"not read", false, false, 1, 50, false, false, kBandNormal, 0, 0},
        {"listed, new", true, false, 1, 0, true, true, kBandNormal, 4, 48},
        {"listed, 1", true, false, 1, 1, true, true, kBandNormal, 4, 48},   // 49 clamped
        {"listed, 100", true, false, 1, 100, true, true, kBandNormal, 4, 25},
        {"listed, 101", true, false, 1, 101, true, true, kBandCaution, 4, 24},
        {"listed, 255", true, false, 1, 255, true, true, kBandCaution, 4, 4},
        {"listed, 256", true, false, 1, 256, true, true, kBandWarning, 4, 0},
        {"listed, 1000", true, false, 1, 1000, true, true, kBandWarning, 4, 0},
        {"listed, negative", true, false, 1, -5, true, true, kBandCaution, 4, 24},
        {"unlisted, 100", true, false, 0, 100, true, false, kBandNormal, 0, 25},
        {"unlisted, 101", true, false, 0, 101, true, false, kBandCaution, 0, 24},
        {"unlisted, 256", true, false, 0, 256, true, false, kBandCaution, 0, 0},   // never Warning
        {"unlisted, 2000", true, false, 0, 2000, true, false, kBandCaution, 0, 0},
        {"unlisted, negative", true, false, 0, -1, true, false, kBandCaution, 0, 40},
        {"hard disk good", true, true, 1, 0, false, true, kBandNormal, 0, 0},
        {"hard disk exceeded", true, true, 1, 255, false, true, kBandWarning, 0, 0},
        {"unlisted hard disk", true, true, 0, 255, false, false, kBandWarning, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HealthGauge g = MakeHealthGauge(c.read, c.rotating, c.listIndex, c.health);
        EXPECT_EQ(g.read, c.read);
        EXPECT_EQ(g.gauge, c.gauge);
        EXPECT_EQ(g.texts, c.texts);
        EXPECT_EQ(g.band, c.band);
        // Warning end and needle are compared only when a gauge is drawn, so the zeros in the rows
        // for unread drives and hard disks are never checked.
        if (g.gauge) {
            EXPECT_EQ(g.warningEnd, c.warningEnd);
            EXPECT_EQ(g.needle, c.needle);
        }
    }
}

TEST(Gauges, TemperatureLimitsNeedleAndText) {
    const struct {
        const char* what;
        int maxOp, over, minOp, under, temperature;
        bool drawn;
        std::array<int, 6> limits;
        int needle;
        const char* celsius;
        const char* fahrenheit;
    } cases[] = {
        // span 90 (-10 to 80): scale 48/90
        {"inside", 70, 70, 0, 0, 40, true, {0, 5, 5, 42, 42, 48}, 26, "40 C", "104 F"},
        {"below the scale", 70, 70, 0, 0, -30, true, {0, 5, 5, 42, 42, 48}, 0, "-30 C", "-22 F"},
        {"above the scale", 70, 70, 0, 0, 95, true, {0, 5, 5, 42, 42, 48}, 48, "95 C", "203 F"},
        {"just below zero", 70, 70, 0, 0, -1, true, {0, 5, 5, 42, 42, 48}, 4, "-1 C", "30 F"},
        {"-10 C is exactly 14 F", 70, 70, 0, 0, -10, true, {0, 5, 5, 42, 42, 48}, 0, "-10 C", "14 F"},
        // the virtual drive's limits: 70/75/0/-5, span 100 (-15 to 85)
        {"under limit below zero", 70, 75, 0, -5, 35, true, {0, 4, 7, 40, 43, 48}, 24, "35 C", "95 F"},
        {"contradicting limits", 10, 0, 5, 40, 20, false, {}, 0, "20 C", "68 F"},
        {"zero span", 0, -10, 0, 10, 20, false, {}, 0, "20 C", "68 F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TemperatureGauge g = MakeTemperatureGauge(c.maxOp, c.over, c.minOp, c.under, c.temperature);
        EXPECT_EQ(g.drawn, c.drawn);
        // Limits and needle are compared only for drawn gauges, but the texts are checked for
        // every row, including the two whose limits leave no gauge.
        if (g.drawn) {
            EXPECT_EQ(g.limits, c.limits);
            EXPECT_EQ(g.needle, c.needle);
        }
        // The Fahrenheit text shows whole degrees: -1 C is 30.2 F and reads "30 F", and 40 C is
        // exactly 104 F.
        EXPECT_EQ(TemperatureText(c.temperature, false), c.celsius);
        EXPECT_EQ(TemperatureText(c.temperature, true), c.fahrenheit);
    }
}

TEST(Gauges, OnlyUnitSettingOneIsFahrenheit) {
    EXPECT_FALSE(IsFahrenheit(-1));   // not chosen yet
    EXPECT_FALSE(IsFahrenheit(0));
    EXPECT_TRUE(IsFahrenheit(1));
}

}  // namespace
}  // namespace care::desk
