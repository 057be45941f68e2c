/*
 * Converts temperatures and derives the graph's vertical scale and pixel positions. MakeGraphScale
 * builds the scale from Celsius limits through Scale, falling back to the default limits if the
 * range is not positive. GraphGeometry then maps values and sample indexes through that scale to
 * pixels.
 */
#include "desk/decode/temperature_scale.h"

namespace care::desk {

namespace {

// Away from zero to the next multiple of 20.
int AwayToTwenty(int v) {
    if (v % 20 == 0) return v;
    // Integer division truncates toward zero, hence the separate signs: 25 gives 40, -5 gives -20,
    // and 40 stays 40.
    return v > 0 ? (v / 20 + 1) * 20 : (v / 20 - 1) * 20;
}

GraphScale Scale(const TempLimits& celsius, bool fahrenheit) {
    GraphScale s;
    s.limits = celsius;
    s.top = celsius.over + 10;
    s.bottom = celsius.under - 10;
    if (fahrenheit) {
        s.top = ToFahrenheit(s.top);
        s.bottom = ToFahrenheit(s.bottom);
        s.limits = {ToFahrenheit(celsius.maxOperating), ToFahrenheit(celsius.over),
                    ToFahrenheit(celsius.minOperating), ToFahrenheit(celsius.under)};
    }
    s.top = AwayToTwenty(s.top);
    s.bottom = AwayToTwenty(s.bottom);
    s.range = s.top - s.bottom;
    // The step becomes 20 from a range of 130 on. Default limits in Celsius give 100 to -20, range
    // 120, step 10; in Fahrenheit they give 220 to 20, range 200, step 20.
    s.step = s.range / 10 > 12 ? 20 : 10;
    return s;
}

}  // namespace

int ToFahrenheit(int celsius) { return (celsius * 18 + 320) / 10; }   // C++ division truncates toward zero

std::string TemperatureText(int celsius, bool fahrenheit) {
    return fahrenheit ? std::to_string(ToFahrenheit(celsius)) + " F" : std::to_string(celsius) + " C";
}

GraphScale MakeGraphScale(const TempLimits& celsius, bool fahrenheit) {
    GraphScale s = Scale(celsius, fahrenheit);
    // Every value is divided by the range: never let it be 0 or negative.
    if (s.range <= 0) s = Scale(TempLimits{}, fahrenheit);
    return s;
}

int GraphGeometry::ValueY(int value, const GraphScale& scale) const {
    const int h = PlotHeight();
    // The top value maps to kGraphTop, and the bottom value to kGraphTop plus the plot height.
    return h - h * (value - scale.bottom) / scale.range + kGraphTop;
}

int GraphGeometry::SampleX(int i, int n) const { return n > 0 ? i * PlotWidth() / n + 60 : 60; }

}  // namespace care::desk
