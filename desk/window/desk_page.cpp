/*
 * Gives each main-window page its background, its tab line, its text column and its key and focus
 * handling, drawing from the host's skin images.
 */
#include "desk/window/desk_page.h"

#include <QKeyEvent>
#include <QPainter>

#include "desk/controls/skin_image.h"
#include "desk/shell/open_help.h"
#include "desk/window/page_host.h"

namespace care::desk {

DeskPage::DeskPage(PageHost& host, QWidget* parent) : QWidget(parent), host_(host) {}

QRect DeskPage::TextColumn() const {
    // With left 44, the width is 532 - 44 = 488, which keeps the right edge 532 outside the
    // rectangle.
    return QRect(kTextColumnLeft, 0, kTextColumnRight - kTextColumnLeft, height());
}

void DeskPage::paintEvent(QPaintEvent*) {
    const SkinImage& background = host_.PageBackground();
    // An empty background leaves the page unpainted.
    if (!background.Empty()) QPainter(this).drawImage(QPoint(0, 0), background.image);
}

void DeskPage::PaintTabLine(QPainter& p, const QRect& row) const {
    const SkinImage& line = host_.TabLine();
    if (line.Empty()) return;
    p.save();
    // The clip is as tall as the image and as wide as the row.
    p.setClipRect(QRect(row.left(), row.top(), row.width(), line.Height()));
    p.drawImage(row.topLeft(), line.image);
    p.restore();
}

// While the keeper holds, the focus move is refused and the focus stays where it is.
bool DeskPage::focusNextPrevChild(bool next) { return focus_.Hold() || QWidget::focusNextPrevChild(next); }

void DeskPage::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F1: return OpenHelp(host_.Services(), this);
        case Qt::Key_Return:
        case Qt::Key_Enter:
        // Accepting these keys here keeps them from reaching the window.
        case Qt::Key_Escape: return event->accept();
        default: QWidget::keyPressEvent(event);
    }
}

}  // namespace care::desk
