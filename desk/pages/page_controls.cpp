/*
 * Builds the shared pieces of a function page: labels in the window's text colour and page font,
 * image buttons placed from a table, and the page's drive list. Refilling that list keeps the row
 * that was selected by its index.
 */
#include "desk/pages/page_controls.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTreeWidget>

#include "desk/controls/image_button.h"
#include "desk/controls/skin_image.h"
#include "desk/window/desk_page.h"
#include "desk/window/page_host.h"

namespace care::desk {

namespace {
// Pixel height of one text line; a label taller than this wraps its text.
constexpr int kOneLine = 22;
}  // namespace

void PaintLikeTheWindow(const PageHost& host, QWidget& widget) {
    QPalette p = widget.palette();
    p.setColor(QPalette::WindowText, host.TextColour());
    widget.setPalette(p);
    // Transparent: the page's own image shows around and behind the text,
    // and an empty text shows nothing.
    widget.setAutoFillBackground(false);
}

QLabel* AddPageLabel(const PageHost& host, QWidget* page, const QString& text, int id, QRect rect, bool title) {
    auto* l = new QLabel(text, page);
    // The object name carries the control id, so the control can be found by that id.
    if (id) l->setObjectName(QString::number(id));
    l->setGeometry(rect);
    l->setWordWrap(rect.height() > kOneLine);
    QFont f = host.PageFont();
    if (title) {
        f.setPixelSize(14);
        f.setBold(true);
    }
    l->setFont(f);
    PaintLikeTheWindow(host, *l);
    return l;
}

QRect BesideText(const PageHost& host, int x, const QRect& row) {
    // The height of two lines ("A\nA") in the page font, so the rectangle holds a wrapped text of
    // two lines.
    const int height =
        QFontMetrics(host.PageFont()).boundingRect(QRect(0, 0, 100, 100), 0, QStringLiteral("A\nA")).height();
    // Centred on the row: for a row at 100 of height 20 and a text height of 30, the top is 100 +
    // 10 - 15 = 95.
    return QRect(x, row.top() + row.height() / 2 - height / 2, kTextColumnRight - x, height);
}

void PlacePageButtons(const PageHost& host, std::span<const PageButton> buttons) {
    for (const PageButton& b : buttons) {
        b.button->setObjectName(QString::number(b.id));
        b.button->setText(QString::fromUtf8(b.caption));
        b.button->LoadImages(SkinPath(b.image), b.rect.width(), b.rect.height());
        b.button->setGeometry(b.rect);
        b.button->setFont(host.PageFont());
    }
}

int SelectedRow(const QTreeWidget& list) {
    const auto items = list.selectedItems();
    // Only the first selected item counts; its top-level index is the row.
    return items.isEmpty() ? -1 : list.indexOfTopLevelItem(items.first());
}

void RefillDriveList(PageHost& host, QTreeWidget& list, DriveImages& images, int mode) {
    // The row is noted before the fill replaces the items, and the same index is selected again
    // afterwards, whichever drive now sits there.
    const int noted = SelectedRow(list);
    // Blocks the list's signals during both the fill and the reselection, so no selection handler
    // runs on the way.
    QSignalBlocker block(&list);
    host.FillDriveList(list, images, mode);
    if (noted >= 0 && noted < list.topLevelItemCount()) list.topLevelItem(noted)->setSelected(true);
}

}  // namespace care::desk
