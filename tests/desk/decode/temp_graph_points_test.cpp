// The temperature history graph's data: the SCT history ring read newest
// last, its bounds, the scale in both units, the curve over gaps and the
// time labels.
#include "desk/decode/temp_graph_points.h"

#include <gtest/gtest.h>

#include <array>

namespace care::desk {
namespace {

// A history table with `size` ring entries, the newest at `newest`.
struct Table {
    std::array<uint8_t, 512> bytes{};
    Table(uint16_t size, uint16_t newest, uint16_t interval = 1, std::array<uint8_t, 4> limits = {70, 75, 0, 0xFB}) {
        bytes[4] = interval & 0xFF;
        bytes[5] = interval >> 8;
        for (int i = 0; i < 4; ++i) bytes[6 + i] = limits[i];
        bytes[30] = size & 0xFF;
        bytes[31] = size >> 8;
        bytes[32] = newest & 0xFF;
        bytes[33] = newest >> 8;
        for (int i = 34; i < 512; ++i) bytes[i] = 0x80;
    }
};

TEST(TempGraphPoints, TheRingIsReadBackwardsFromTheNewestEntry) {
    Table t(10, 3, 2);
    for (int i = 0; i < 10; ++i) t.bytes[34 + i] = static_cast<uint8_t>(20 + i);   // ring slot i holds 20 + i
    const TempHistory h = ReadTempHistory(t.bytes.data());
    EXPECT_EQ(h.count, 10);
    EXPECT_EQ(h.minutesPerSample, 2);
    // Oldest first: slots 4..9 then 0..3, slot 3 being the newest.
    const int8_t expected[10] = {24, 25, 26, 27, 28, 29, 20, 21, 22, 23};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(h.samples[i], expected[i]) << i;
    EXPECT_EQ(h.samples[10], kNoSample);
    EXPECT_EQ(h.limits.maxOperating, 70);
    EXPECT_EQ(h.limits.over, 75);
    EXPECT_EQ(h.limits.minOperating, 0);
    EXPECT_EQ(h.limits.under, -5);
}

TEST(TempGraphPoints, TablesThatCannotBeTrustedKeepTheDefaults) {
    const TempLimits defaults;
    {
        const TempHistory h = ReadTempHistory(nullptr);   // no table: the drive could not be asked
        EXPECT_EQ(h.count, 128);
        EXPECT_EQ(h.limits.over, defaults.over);
        EXPECT_EQ(h.samples[0], kNoSample);
    }
    {
        Table t(10, 10, 5);   // newest not below the size: no samples, the size still counts
        t.bytes[34] = 30;
        const TempHistory h = ReadTempHistory(t.bytes.data());
        EXPECT_EQ(h.count, 10);
        EXPECT_EQ(h.minutesPerSample, 1);
        EXPECT_EQ(h.limits.maxOperating, defaults.maxOperating);
        EXPECT_EQ(h.samples[9], kNoSample);
    }
    {
        Table t(5000, 477);   // a size past the table is capped at the 478 entries it holds
        t.bytes[511] = 33;
        const TempHistory h = ReadTempHistory(t.bytes.data());
        EXPECT_EQ(h.count, kMaxHistoryEntries);
        EXPECT_EQ(h.samples[477], 33);
    }
    {
        Table t(5000, 478);   // an index only a too-large size would allow
        EXPECT_EQ(ReadTempHistory(t.bytes.data()).samples[477], kNoSample);
    }
    {
        Table t(10, 0, 0, {70, 0x80, 0, 0});   // over limit not reported: no limit is taken
        const TempHistory h = ReadTempHistory(t.bytes.data());
        EXPECT_EQ(h.limits.maxOperating, defaults.maxOperating);
        EXPECT_EQ(h.limits.over, defaults.over);
        EXPECT_EQ(h.minutesPerSample, 1);   // interval 0 counts as 1
    }
}

TEST(TempGraphPoints, ScaleEndsAreMultiplesOfTwentyAwayFromZero) {
    const struct {
        const char* what;
        TempLimits limits;
        bool fahrenheit;
        int bottom, top, step;
        TempLimits shown;
    } cases[] = {
        {"defaults", {}, false, -20, 100, 10, {80, 85, 5, 0}},
        {"defaults in F", {}, true, 20, 220, 20, {176, 185, 41, 32}},
        {"virtual drive", {70, 75, 0, -5}, false, -20, 100, 10, {70, 75, 0, -5}},
        {"exact multiples stay", {70, 70, 0, 10}, false, 0, 80, 10, {70, 70, 0, 10}},
        {"wide range steps by 20", {100, 120, -30, -40}, false, -60, 140, 20, {100, 120, -30, -40}},
        {"contradicting limits fall back", {10, -40, 5, 40}, false, -20, 100, 10, {80, 85, 5, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GraphScale s = MakeGraphScale(c.limits, c.fahrenheit);
        EXPECT_EQ(s.bottom, c.bottom);
        EXPECT_EQ(s.top, c.top);
        EXPECT_EQ(s.range, c.top - c.bottom);
        EXPECT_EQ(s.step, c.step);
        EXPECT_EQ(s.limits.maxOperating, c.shown.maxOperating);
        EXPECT_EQ(s.limits.over, c.shown.over);
        EXPECT_EQ(s.limits.minOperating, c.shown.minOperating);
        EXPECT_EQ(s.limits.under, c.shown.under);
    }
}

TEST(TempGraphPoints, CurveRepeatsTheLastValueOverGapsAndSkipsLeadingOnes) {
    TempHistory h;
    h.count = 5;
    h.samples[0] = kNoSample;
    h.samples[1] = 40;
    h.samples[2] = kNoSample;
    h.samples[3] = kNoSample;
    h.samples[4] = -20;
    const GraphGeometry g{400, 251};   // plot 314 x 200
    const GraphScale s = MakeGraphScale(h.limits, false);   // -20 to 100
    // y = 200 - 200 (v + 20) / 120 + 25; x = i 314 / 5 + 60
    const std::vector<GraphPoint> expected = {{122, 125}, {185, 125}, {248, 125}, {311, 225}};
    EXPECT_EQ(CurvePoints(h, s, g, false), expected);

    // In Fahrenheit the samples convert with the scale: 40 C = 104 F on 20..220.
    const GraphScale f = MakeGraphScale(h.limits, true);
    EXPECT_EQ(CurvePoints(h, f, g, true).front(), (GraphPoint{122, 200 - 200 * 84 / 200 + 25}));

    TempHistory empty;
    empty.count = 0;
    EXPECT_TRUE(CurvePoints(empty, s, g, false).empty());
    EXPECT_TRUE(TimeLabels(empty, g).empty());
}

TEST(TempGraphPoints, GridLinesRunFromBottomToTopInSteps) {
    const GraphGeometry g{400, 251};
    const auto lines = GridLines(MakeGraphScale({}, false), g, false);
    ASSERT_EQ(lines.front().value, -20);
    EXPECT_EQ(lines.front().y, 225);
    EXPECT_EQ(lines.front().label, "-20 C");
    EXPECT_EQ(lines.back().value, 100);
    EXPECT_EQ(lines.back().y, 25);
    EXPECT_EQ(GridLines(MakeGraphScale({}, true), g, true).back().label, "220 F");
}

TEST(TempGraphPoints, TimeLabelsFollowTheCountAndTheInterval) {
    const GraphGeometry g{400, 251};   // plot width 314
    auto labels = [&](int count, int minutes) {
        TempHistory h;
        h.count = count;
        h.minutesPerSample = minutes;
        std::vector<std::string> texts;
        for (const TimeLabel& l : TimeLabels(h, g)) texts.push_back(l.text);
        return texts;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(labels(128, 1), (V{"-20min", "-40min", "-60min", "-80min", "-100min", "-120min"}));
    EXPECT_EQ(labels(129, 1), (V{"-60min", "-120min"}));
    EXPECT_EQ(labels(478, 1), (V{"-60min", "-120min", "-180min", "-240min", "-300min", "-360min", "-420min"}));
    EXPECT_EQ(labels(128, 2), (V{"-60min", "-120min", "-180min", "-240min"}));
    EXPECT_EQ(labels(128, 3), V{});

    TempHistory h;   // 128 samples: the first label sits 20 samples left of the right end
    EXPECT_EQ(TimeLabels(h, g).front().x, 108 * 314 / 128 + 60);
}

}  // namespace
}  // namespace care::desk
