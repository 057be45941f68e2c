// Draws the skin images of the user programs into the folder given as the
// only argument: backgrounds, the tab line, button strips of five frames
// (normal, hover, pushed, current, disabled), the drive-list icons, the
// gauges of the drive information tab and the program icon. Plain shapes and gradients, made here from nothing.
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>
#include <span>

#include "resources/skin/strip_captions.h"

namespace {

const QColor kBase(0x1f, 0x4e, 0x79);
const QColor kLight(0xe8, 0xf0, 0xf8);

bool Save(const QImage& image, const QString& dir, const char* name) {
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    if (image.save(path)) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

QImage Gradient(int w, int h, QColor top, QColor bottom) {
    QImage image(w, h, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(image.rect(), g);
    return image;
}

// The five frames of a button strip: normal, hover (lighter), pushed
// (darker), current (the page's colour) and disabled (greyed).
const int kFrames = 5;

QColor FrameFace(int frame, QColor face) {
    switch (frame) {
        case 1: return face.lighter(125);
        case 2: return face.darker(125);
        case 3: return kLight;
        case 4: return QColor(0x8a, 0x8f, 0x96);
        default: return face;
    }
}

// Buttons drawn as frames side by side, each with its text: the small
// window buttons with a glyph, the page buttons with a caption.
QImage TextStrip(int w, int h, QColor face, const QString& text, int pixelSize) {
    QImage image(w * kFrames, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font;
    font.setPixelSize(pixelSize);
    font.setBold(true);
    p.setFont(font);
    for (int i = 0; i < kFrames; ++i) {
        const QColor c = i == 3 ? face : FrameFace(i, face);
        p.setBrush(c);
        p.setPen(c.darker(140));
        const QRectF r(i * w + 1, 1, w - 2, h - 2);
        p.drawRoundedRect(r, 4, 4);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, text);
    }
    return image;
}

QImage SmallStrip(int w, int h, QColor face, QChar glyph) { return TextStrip(w, h, face, QString(glyph), h - 8); }

QImage CaptionStrip(int w, int h, QColor face, const QString& caption) { return TextStrip(w, h, face, caption, h / 2); }

// Function buttons: frames stacked top to bottom with the caption. The
// joined variants (shown beside the current button) are shaded along the
// edge that meets it, at the top for the button below (T) and at the
// bottom for the button above (B), so the light current button stands out
// of the column like a tab; nothing of the page's colour is drawn on them.
enum class Join { None, Top, Bottom };
const int kJoinShade = 2;   // rows
QImage FunctionStrip(int w, int h, QColor face, const QString& caption, Join join) {
    QImage image(w, h * kFrames, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(care::skin::CaptionFont());
    const QString lines = care::skin::CaptionLines(caption, w).join(QLatin1Char('\n'));
    for (int i = 0; i < kFrames; ++i) {
        const QRect r(0, i * h, w, h);
        const QColor c = FrameFace(i, face);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, c.lighter(110));
        g.setColorAt(1, c.darker(110));
        p.fillRect(r, g);
        p.setPen(c.darker(150));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        const QColor shade = c.darker(170);
        if (join == Join::Top) p.fillRect(QRect(r.left(), r.top(), w, kJoinShade), shade);
        if (join == Join::Bottom) p.fillRect(QRect(r.left(), r.bottom() - kJoinShade + 1, w, kJoinShade), shade);
        p.setPen(i == 3 ? kBase : Qt::white);
        p.drawText(r.adjusted(care::skin::kCaptionLeft, 0, -care::skin::kCaptionRight, 0),
                   Qt::AlignVCenter | Qt::AlignLeft, lines);
    }
    return image;
}

QImage Background(int w, int h) {
    QImage image = Gradient(w, h, kBase, kBase.darker(160));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 0, w, 67), kBase.darker(130));
    QFont font;
    font.setPixelSize(26);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(20, 0, w / 2, 67), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("SSD Care"));
    return image;
}

// The home page's logo: the product name on the skin's colour.
QImage Logo() {
    QImage image = Gradient(220, 48, kBase.lighter(140), kBase);
    QPainter p(&image);
    QFont font;
    font.setPixelSize(24);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(image.rect().adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("SSD Care"));
    return image;
}

QImage AppIcon() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(kBase);
    p.setPen(kBase.darker(150));
    p.drawRoundedRect(QRectF(2, 6, 28, 20), 3, 3);
    p.setBrush(kLight);
    p.drawRect(QRectF(6, 10, 12, 3));
    p.drawRect(QRectF(6, 16, 12, 3));
    return image;
}

QImage Icon(QColor fill, bool caution) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(fill);
    p.setPen(fill.darker(150));
    if (caution)
        p.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(15, 15), QPointF(1, 15)}));
    else
        p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setPen(Qt::white);
    p.drawLine(8, caution ? 6 : 4, 8, caution ? 11 : 12);
    return image;
}

// The tray icon: a drive outline; the eight animation frames add a
// highlight that moves one step round the icon per frame.
QImage TrayIcon(int frame) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(kBase);
    p.setPen(kBase.darker(150));
    p.drawRoundedRect(QRectF(1.5, 3.5, 13, 9), 2, 2);
    if (frame >= 0) {
        static const QPointF kSteps[8] = {{4, 6}, {8, 6}, {12, 6}, {13, 8}, {12, 10}, {8, 10}, {4, 10}, {3, 8}};
        p.setBrush(QColor(0x2e, 0xd0, 0x6e));
        p.setPen(Qt::NoPen);
        p.drawEllipse(kSteps[frame], 2, 2);
    }
    return image;
}

// The gauges: a half ring of 48 segments from the left (index 0) to the
// right (47), under 49 needle positions. Each segment and each needle is an
// image of the whole gauge with only that piece drawn, so the page lays
// them over one another at one place.
const int kGaugeW = 106, kGaugeH = 64, kGaugeCx = 53, kGaugeCy = 58, kOuter = 50, kInner = 34;
const double kSegmentDegrees = 180.0 / 48;

QImage GaugeFrame(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::white);
    p.setPen(kBase.lighter(160));
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 8, 8);
    // The unlit ring under the segments, at the gauge's place (16, 15).
    QPainterPath ring;
    ring.arcMoveTo(QRectF(16 + kGaugeCx - kOuter, 15 + kGaugeCy - kOuter, 2 * kOuter, 2 * kOuter), 180);
    ring.arcTo(QRectF(16 + kGaugeCx - kOuter, 15 + kGaugeCy - kOuter, 2 * kOuter, 2 * kOuter), 180, -180);
    ring.arcTo(QRectF(16 + kGaugeCx - kInner, 15 + kGaugeCy - kInner, 2 * kInner, 2 * kInner), 0, 180);
    ring.closeSubpath();
    p.setBrush(QColor(0xdd, 0xe2, 0xe8));
    p.setPen(Qt::NoPen);
    p.drawPath(ring);
    return image;
}

QImage GaugeSegment(int index, QColor colour) {
    QImage image(kGaugeW, kGaugeH, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double start = 180 - index * kSegmentDegrees;
    const QRectF outer(kGaugeCx - kOuter, kGaugeCy - kOuter, 2 * kOuter, 2 * kOuter);
    const QRectF inner(kGaugeCx - kInner, kGaugeCy - kInner, 2 * kInner, 2 * kInner);
    QPainterPath wedge;
    wedge.arcMoveTo(outer, start);
    wedge.arcTo(outer, start, -kSegmentDegrees + 0.6);   // a thin gap between segments
    wedge.arcTo(inner, start - kSegmentDegrees + 0.6, kSegmentDegrees - 0.6);
    wedge.closeSubpath();
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawPath(wedge);
    return image;
}

QImage GaugeNeedle(int position) {
    QImage image(kGaugeW, kGaugeH, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(kGaugeCx, kGaugeCy);
    p.rotate(-(180 - position * (180.0 / 48)));
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, 0), QPointF(kOuter - 4, 0));
    p.setBrush(QColor(0x30, 0x30, 0x30));
    p.drawEllipse(QPointF(0, 0), 5, 5);
    return image;
}

bool SaveGauges(const QString& dir) {
    bool ok = Save(GaugeFrame(240, 125), dir, "gauge_health.png") && Save(GaugeFrame(240, 125), dir, "gauge_temp.png");
    const struct {
        const char* stem;
        QColor colour;
    } bands[] = {{"gauge_normal", QColor(0x2e, 0x8b, 0x57)},
                 {"gauge_caution", QColor(0xe0, 0xa0, 0x00)},
                 {"gauge_warning", QColor(0xd0, 0x30, 0x30)}};
    for (const auto& band : bands)
        for (int i = 0; i < 48 && ok; ++i)
            ok = Save(GaugeSegment(i, band.colour), dir, QString::asprintf("%s%02d.png", band.stem, i + 1).toLatin1());
    for (int n = 0; n <= 48 && ok; ++n)
        ok = Save(GaugeNeedle(n), dir, QString::asprintf("gauge_needle%02d.png", n + 1).toLatin1());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);   // captions need the font database
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) return 1;
    bool ok = Save(Background(750, 580), dir, "background.png") &&
              Save(Gradient(579, 512, kLight, Qt::white), dir, "blank.png") &&
              // The ground of a row of sub-page buttons, as wide as the drive
              // information tab's three.
              Save(Gradient(3 * care::skin::kViewStrips[0].width, care::skin::kViewStrips[0].height,
                            kBase.lighter(150), kBase),
                   dir, "tabline.png") &&
              Save(Gradient(529, 84, kLight, kBase.lighter(180)), dir, "update_bk.png") &&
              Save(Logo(), dir, "logo.png") && Save(AppIcon(), dir, "app_icon.png");
    struct Small {
        const char* name;
        int width;
        QChar glyph;
    };
    const Small small[] = {{"btn_info.png", 28, 'i'}, {"btn_help.png", 29, '?'},        {"btn_min.png", 28, '_'},
                           {"btn_exit.png", 29, 'x'}};
    for (const Small& b : small) ok = ok && Save(SmallStrip(b.width, 22, kBase.lighter(130), b.glyph), dir, b.name);
    using care::skin::CaptionedStrip;
    const auto strip = [&](const CaptionedStrip& f, QColor face, Join join, const char* suffix) {
        return Save(FunctionStrip(f.width, f.height, face, QString::fromLatin1(f.caption), join), dir,
                    QByteArray(f.stem) + suffix + ".png");
    };
    for (const CaptionedStrip& f : care::skin::kFunctionStrips) {
        const QColor face = kBase.lighter(120);
        ok = ok && strip(f, face, Join::None, "") && strip(f, face, Join::Top, "_t") &&
             strip(f, face, Join::Bottom, "_b");
    }
    struct PageButton {
        const char* name;
        int width;
        const char* caption;
    };
    const PageButton pageButtons[] = {{"btn_log.png", 32, "Log"},          {"btn_sdl.png", 33, "Sch"},
                                      {"btn_analyze.png", 74, "Analyze"}, {"btn_start.png", 74, "Start"},
                                      {"btn_stop.png", 74, "Stop"},       {"btn_alloc.png", 74, "Allocate"},
                                      {"btn_release.png", 74, "Release"}, {"btn_apply.png", 74, "Apply"}};
    for (const PageButton& b : pageButtons)
        ok = ok && Save(CaptionStrip(b.width, 26, kBase.lighter(130), QString::fromLatin1(b.caption)), dir, b.name);
    ok = ok && Save(Icon(QColor(0x2e, 0x8b, 0x57), false), dir, "drive_info.png") &&
         Save(Icon(QColor(0xe0, 0xa0, 0x00), true), dir, "drive_caution.png");
    ok = ok && Save(TrayIcon(-1), dir, "tray.png");
    for (int frame = 0; frame < 8; ++frame)
        ok = ok && Save(TrayIcon(frame), dir, QByteArray("tray_") + QByteArray::number(frame) + ".png");
    // The rows of sub-page buttons (the drive information tab's views, the
    // Supplementary Tools page's tools), the home page's update button, the
    // SMART and temperature buttons, and the gauges.
    using Group = std::span<const CaptionedStrip>;
    for (Group group : {Group(care::skin::kViewStrips), Group(care::skin::kToolStrips), Group(care::skin::kHomeStrips)})
        for (const CaptionedStrip& f : group) ok = ok && strip(f, kBase.lighter(120), Join::None, "");
    for (const CaptionedStrip& f : care::skin::kGaugeStrips) ok = ok && strip(f, kBase.lighter(140), Join::None, "");
    ok = ok && SaveGauges(dir);
    return ok ? 0 : 1;
}
