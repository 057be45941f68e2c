// Small builders the job pages share for their fixed layouts: texts drawn
// in the window's skin colours, and image buttons from the skin.
#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QWidget;

namespace care::desk {

class CImageButton;
class CLayoutCtrl;
class PageHost;

// `w` drawn as the window's: its skin text colour on its background colour.
void PaintLikeTheWindow(QWidget& w, PageHost& host);

// A static text of the page at `rect` with control id `id` (0: none); a
// title is bold, 14 pixels high and wraps.
QLabel* MakePageLabel(QWidget* page, PageHost& host, const QString& text, int id, QRect rect, bool title = false);

// An image button with control id `id`, its strip from the skin key
// `image`, placed at `rect`.
CImageButton* MakePageButton(QWidget* page, PageHost& host, int id, const char* image, QRect rect,
                             const QString& caption);

// Reads the service's layout map through `request` (map, cell count) at the
// control's width and draws it; a failed request leaves the bar as it was.
void FetchServiceLayout(CLayoutCtrl& layout, int (*request)(char* map, unsigned count));

}  // namespace care::desk
