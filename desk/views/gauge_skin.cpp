/*
 * Loads the gauge skin images by their setting keys and paints a gauge in layers at one point: the
 * colour segments of each band over the ranges the gauge gives, then the needle on top. Every
 * image is drawn at the same top-left point, so the segment and needle images overlap into one
 * picture. Load must run before painting. Until then, every image is empty and nothing draws.
 */
#include "desk/views/gauge_skin.h"

#include <QPainter>

#include <algorithm>
#include <string>

namespace care::desk {

namespace {

// Empty images are skipped, so a missing file leaves a gap in the gauge.
void DrawImage(QPainter& p, QPoint at, const SkinImage& image) {
    if (!image.Empty()) p.drawImage(at, image.image);
}

}  // namespace

void GaugeSkin::Load() {
    LoadSkinImage(SkinPath("ImgHealthFileName"), healthFrame_);
    LoadSkinImage(SkinPath("ImgTempFileName"), tempFrame_);
    const char* stems[3] = {"ImgNormalBk", "ImgCautionBk", "ImgWarningBk"};
    // Keys join a band stem, the two-digit file number and "FileName". For example, band 1,
    // segment index 4 gives "ImgCautionBk05FileName".
    char key[48];
    for (int band = 0; band < 3; ++band)
        for (int i = 0; i < kGaugeSegments; ++i) {
            std::snprintf(key, sizeof key, "%s%02dFileName", stems[band], i + 1);
            LoadSkinImage(SkinPath(key), segments_[band][i]);
        }
    // Needle index n is file number n + 1.
    for (int n = 0; n <= kGaugeSegments; ++n) {
        std::snprintf(key, sizeof key, "ImgMeter%02dFileName", n + 1);
        LoadSkinImage(SkinPath(key), needles_[n]);
    }
}

void GaugeSkin::PaintRange(QPainter& p, QPoint at, int band, int from, int to) const {
    // Both bounds are clamped to 0..kGaugeSegments. A range with from >= to draws nothing.
    from = std::clamp(from, 0, kGaugeSegments);
    to = std::clamp(to, 0, kGaugeSegments);
    for (int i = from; i < to; ++i) DrawImage(p, at, segments_[band][i]);
}

void GaugeSkin::PaintNeedle(QPainter& p, QPoint at, int needle) const {
    // The needle index is clamped to match the kGaugeSegments + 1 needle images.
    DrawImage(p, at, needles_[std::clamp(needle, 0, kGaugeSegments)]);
}

void GaugeSkin::PaintHealth(QPainter& p, QPoint at, const HealthGauge& gauge) const {
    // warningEnd splits the lower half. For example, warningEnd 10 draws segments 0-9 in Warning,
    // 10-23 in Caution and 24 upwards in Normal.
    PaintRange(p, at, kBandWarning, 0, gauge.warningEnd);
    PaintRange(p, at, kBandCaution, gauge.warningEnd, 24);
    PaintRange(p, at, kBandNormal, 24, kGaugeSegments);
    PaintNeedle(p, at, gauge.needle);
}

void GaugeSkin::PaintTemperature(QPainter& p, QPoint at, const TemperatureGauge& gauge) const {
    const auto& l = gauge.limits;
    // The six limits bound five consecutive ranges. For example, limits 0, 5, 12, 36, 43 and 48
    // give Warning 0-4, Caution 5-11, Normal 12-35, Caution 36-42 and Warning 43-47.
    PaintRange(p, at, kBandWarning, l[0], l[1]);
    PaintRange(p, at, kBandCaution, l[1], l[2]);
    PaintRange(p, at, kBandNormal, l[2], l[3]);
    PaintRange(p, at, kBandCaution, l[3], l[4]);
    PaintRange(p, at + QPoint(0, 1), kBandWarning, l[4], l[5]);   // drawn one pixel lower
    PaintNeedle(p, at, gauge.needle);
}

}  // namespace care::desk
