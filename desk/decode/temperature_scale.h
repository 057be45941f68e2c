// Temperatures as the drive views show them: the unit conversion and text,
// and the vertical scale and pixel geometry of the temperature history
// graph.
#pragma once

#include <cstdint>
#include <string>

namespace care::desk {

// The unit setting: 1 is Fahrenheit; 0 (Celsius) and -1 (not chosen yet)
// both show Celsius.
inline bool IsFahrenheit(int32_t unitSetting) { return unitSetting == 1; }

// trunc(c x 1.8 + 32), computed exactly in integers so whole results such
// as -10 C = 14 F do not fall one short.
int ToFahrenheit(int celsius);

// "%d C", or "%d F" of the converted value.
std::string TemperatureText(int celsius, bool fahrenheit);

// The graph's four limits in degrees Celsius, as the history table gives
// them; the defaults stand when the drive reports none.
struct TempLimits {
    int maxOperating = 80;
    int over = 85;
    int minOperating = 5;
    int under = 0;
};

// The vertical scale: grid lines every `step` degrees from `bottom` to
// `top` (both multiples of 20), in the display unit, and the limits in it.
struct GraphScale {
    int top = 0;
    int bottom = 0;
    int range = 0;
    int step = 10;
    TempLimits limits;   // converted to the display unit
};

// Top = over + 10 and bottom = under - 10, converted, each moved away from
// zero to a multiple of 20. A range of 0 or less (limits that contradict
// each other) falls back to the scale of the default limits.
GraphScale MakeGraphScale(const TempLimits& celsius, bool fahrenheit);

// The plot inside a client area of width x height: a value v lies at
// y = H - H (v - bottom) / range + 25 with H = height - 51, sample i of n at
// x = i W / n + 60 with W = width - 86 (integer arithmetic).
struct GraphGeometry {
    int width = 0;
    int height = 0;
    int PlotWidth() const { return width - 86; }
    int PlotHeight() const { return height - 51; }
    int ValueY(int value, const GraphScale& scale) const;
    // Also the x of a time label at sample position i.
    int SampleX(int i, int n) const;
};

// Left end of every horizontal line, and the vertical axis.
inline constexpr int kGraphAxisX = 59;
// Right margin of the horizontal lines: they end at width - 25.
inline constexpr int kGraphRightMargin = 25;
inline constexpr int kGraphTop = 25;

}  // namespace care::desk
