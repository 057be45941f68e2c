/*
 * Draws a drive's temperature history. SetHistory decodes the table with ReadTempHistory, reloads
 * the colours, sets the screen-reader text and asks for a repaint. paintEvent renders into an
 * off-screen image through Render, which lays grid, time labels, limit lines and curve at
 * positions from the decode helpers.
 */
#include "desk/views/temp_graph.h"

#include <QPainter>
#include <QPolygon>

#include "desk/controls/skin_image.h"

namespace care::desk {

namespace {

// What a screen reader says of the graph: the newest, highest and lowest
// sample in the unit shown.
QString HistoryDescription(const TempHistory& history, bool fahrenheit) {
    // Samples equal to kNoSample are skipped. current ends as the last real sample met, and
    // highest and lowest as the extremes: samples 30, none, 35, 33 give current 33, highest 35 and
    // lowest 30.
    int current = kNoSample, highest = kNoSample, lowest = kNoSample;
    for (int8_t s : history.samples) {
        if (s == kNoSample) continue;
        current = s;
        if (highest == kNoSample || s > highest) highest = s;
        if (lowest == kNoSample || s < lowest) lowest = s;
    }
    if (current == kNoSample) return QStringLiteral("No temperature recorded");
    auto text = [&](int c) { return QString::fromStdString(TemperatureText(c, fahrenheit)); };
    return QStringLiteral("Current %1, highest %2, lowest %3").arg(text(current), text(highest), text(lowest));
}

}  // namespace

CTempGraph::CTempGraph(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Temperature history"));
    // Starting with no table sets the colours and the empty-history text before the first paint.
    SetHistory(nullptr, 0);
}

void CTempGraph::SetHistory(const uint8_t* table, int unit) {
    // The colours are read again on every call, so new colour settings show at the next refresh.
    warning_ = IniColour("HealthWarningCol");
    caution_ = IniColour("HealthCautionCol");
    normal_ = IniColour("HealthNormalCol");
    history_ = ReadTempHistory(table);
    fahrenheit_ = IsFahrenheit(unit);
    setAccessibleDescription(HistoryDescription(history_, fahrenheit_));
    update();
}

void CTempGraph::paintEvent(QPaintEvent*) {
    // Drawn off screen, then copied in one block.
    QImage image(size(), QImage::Format_RGB32);
    Render(image);
    QPainter(this).drawImage(0, 0, image);
}

void CTempGraph::Render(QImage& image) const {
    const GraphGeometry g{image.width(), image.height()};
    const GraphScale scale = MakeGraphScale(history_.limits, fahrenheit_);
    const int right = g.width - kGraphRightMargin;
    const int bottom = g.height;

    QPainter p(&image);
    p.fillRect(image.rect(), Qt::black);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(12);
    font.setWeight(QFont::Light);
    font.setFixedPitch(true);
    p.setFont(font);

    const QColor grid = GridColour();
    p.setPen(grid);
    // The axis stops 26 pixels above the bottom, leaving the strip where the time labels are
    // drawn.
    p.drawLine(kGraphAxisX, kGraphTop, kGraphAxisX, bottom - 26);

    bool first = true;
    for (const GridLine& line : GridLines(scale, g, fahrenheit_)) {
        // Only the first grid line is solid; the rest are dotted.
        p.setPen(QPen(grid, 1, first ? Qt::SolidLine : Qt::DotLine));
        p.drawLine(kGraphAxisX, line.y, right, line.y);
        p.setPen(grid);
        // Each label's top sits 7 pixels above its line, with the baseline one ascent lower, so
        // the text lies across the line.
        p.drawText(QPoint(25, line.y - 7 + QFontMetrics(font).ascent()), QString::fromStdString(line.label));
        first = false;
    }

    // Each time label is centred in a 60-pixel-wide box around its x, starting 24 pixels above the
    // bottom.
    for (const TimeLabel& label : TimeLabels(history_, g))
        p.drawText(QRect(label.x - 30, bottom - 24, 60, 14), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromStdString(label.text));

    auto limit = [&](int value, const QColor& colour) {
        p.setPen(QPen(colour, 1, Qt::DotLine));
        const int y = g.ValueY(value, scale);
        p.drawLine(kGraphAxisX, y, right, y);
    };
    // The operating limits use the caution colour, and the over and under limits use the warning
    // colour.
    limit(scale.limits.maxOperating, caution_);
    limit(scale.limits.minOperating, caution_);
    limit(scale.limits.over, warning_);
    limit(scale.limits.under, warning_);

    const std::vector<GraphPoint> points = CurvePoints(history_, scale, g, fahrenheit_);
    // With no points, the grid and limits stay drawn without a curve.
    if (points.empty()) return;
    QPolygon curve;
    for (const GraphPoint& pt : points) curve << QPoint(pt.x, pt.y);
    p.setPen(QPen(normal_, 1, Qt::SolidLine));
    // A lone sample is drawn as a dot, since a polyline needs two points for a segment.
    if (curve.size() == 1) p.drawPoint(curve.first());
    else p.drawPolyline(curve);
}

}  // namespace care::desk
