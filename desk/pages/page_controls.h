// What the function pages are built of: texts drawn as the window's (the
// skin's text colour on the page's own background), the bold page title, and
// the image buttons of a page placed from a table.
#pragma once

#include <QRect>
#include <QString>

#include <span>

class QLabel;
class QTreeWidget;
class QWidget;

namespace care::desk {

class CImageButton;
class PageHost;
struct DriveImages;

// The skin's text colour, drawn straight on the page's background.
void PaintLikeTheWindow(const PageHost& host, QWidget& widget);

// A text of `page` named after control `id` (unnamed for 0) at `rect`, in
// the page font, or bold at 14 pixels for the page's title; texts taller
// than one line wrap.
QLabel* AddPageLabel(const PageHost& host, QWidget* page, const QString& text, int id, QRect rect, bool title = false);

// Where a text beside a control goes: from `x` to the page's text column,
// centred on the control's `row` (its top and height) and two lines tall,
// so a text too long for one line wraps there and stays beside it.
QRect BesideText(const PageHost& host, int x, const QRect& row);

struct PageButton {
    CImageButton* button;
    int id;
    const char* image;     // [App] key of its image strip
    QRect rect;
    const char* caption;
};
// Names, captions, loads and places each button.
void PlacePageButtons(const PageHost& host, std::span<const PageButton> buttons);

// The row selected in a page's drive list; -1 for none.
int SelectedRow(const QTreeWidget& list);
// Refills a page's drive list in `mode` and selects the row that was
// selected before, without selection signals on the way.
void RefillDriveList(PageHost& host, QTreeWidget& list, DriveImages& images, int mode);

}  // namespace care::desk
