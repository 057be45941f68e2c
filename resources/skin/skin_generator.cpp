// Draws the skin images of the user programs into the folder given as the
// only argument: backgrounds, the tab line, the small window buttons, the
// function button strips (normal, hover and pressed side by side) and the
// drive-list icons. Plain shapes and gradients, made here from nothing.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QString>

#include <cstdio>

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

// Three states side by side: normal, hover (lighter), pressed (darker).
QImage ButtonStrip(int w, int h, QColor face) {
    QImage image(w * 3, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor states[] = {face, face.lighter(125), face.darker(125)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(states[i]);
        p.setPen(states[i].darker(140));
        p.drawRoundedRect(QRectF(i * w + 1, 1, w - 2, h - 2), 4, 4);
    }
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) return 1;
    bool ok = Save(Gradient(800, 560, kBase, kBase.darker(160)), dir, "background.png") &&
              Save(Gradient(640, 440, kLight, Qt::white), dir, "blank.png") &&
              Save(Gradient(640, 4, kBase.lighter(150), kBase), dir, "tabline.png") &&
              Save(Gradient(600, 120, kLight, kBase.lighter(180)), dir, "update_bk.png") &&
              Save(Gradient(160, 48, kBase.lighter(140), kBase), dir, "logo.png");
    const char* small[] = {"btn_min.png", "btn_exit.png", "btn_help.png", "btn_info.png", "btn_update_info.png"};
    for (const char* name : small) ok = ok && Save(ButtonStrip(20, 20, kBase.lighter(130)), dir, name);
    const char* functions[] = {"btn_drive", "btn_optimize", "btn_scan", "btn_overprov", "btn_sysopt", "btn_erase",
                               "btn_tool"};
    for (const char* stem : functions)
        for (const char* variant : {"", "_t", "_b"}) {
            const QByteArray name = QByteArray(stem) + variant + ".png";
            ok = ok && Save(ButtonStrip(96, 64, *variant ? kBase.lighter(160) : kBase.lighter(120)), dir, name);
        }
    ok = ok && Save(Icon(QColor(0x2e, 0x8b, 0x57), false), dir, "drive_info.png") &&
         Save(Icon(QColor(0xe0, 0xa0, 0x00), true), dir, "drive_caution.png");
    return ok ? 0 : 1;
}
