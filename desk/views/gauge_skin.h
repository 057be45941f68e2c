// The skin images of the drive information tab's two gauges and their
// painting: a frame, then the segments of each colour band over their
// limits, then the needle, all at one place.
#pragma once

#include <QPoint>

#include <array>

#include "desk/controls/skin_image.h"
#include "desk/decode/gauges.h"

class QPainter;

namespace care::desk {

class GaugeSkin {
public:
    // Reads the [App] image keys; missing images are simply not drawn.
    void Load();

    const SkinImage& HealthFrame() const { return healthFrame_; }
    const SkinImage& TemperatureFrame() const { return tempFrame_; }

    // Segments [0, w) Warning, [w, 24) Caution, [24, 48) Normal, the needle.
    void PaintHealth(QPainter& p, QPoint at, const HealthGauge& gauge) const;
    // Warning, Caution, Normal, Caution, Warning between the limits, the
    // last range one pixel lower, then the needle.
    void PaintTemperature(QPainter& p, QPoint at, const TemperatureGauge& gauge) const;

private:
    void PaintRange(QPainter& p, QPoint at, int band, int from, int to) const;
    void PaintNeedle(QPainter& p, QPoint at, int needle) const;

    SkinImage healthFrame_, tempFrame_;
    std::array<std::array<SkinImage, kGaugeSegments>, 3> segments_;   // by band
    std::array<SkinImage, kGaugeSegments + 1> needles_;
};

}  // namespace care::desk
