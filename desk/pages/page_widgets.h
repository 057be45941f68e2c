// Small builders the job pages share for their fixed layouts: texts drawn
// in the window's skin colours, and image buttons from the skin.
#pragma once

#include <QRect>

#include <span>
#include <QString>

#include "desk/window/drive_list_fill.h"

class QLabel;
class QProgressBar;
class QTreeWidget;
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

// The status line (1013) and progress bar (1012, 0 to 100, no text) of a
// job page at their places.
void PlaceStatusAndProgress(QLabel& status, QProgressBar& progress, PageHost& host);

// The index of the selected row of a page's drive list; -1 when none.
int SelectedRow(const QTreeWidget& list);

// Fills a page's drive list again in `mode` with the row selected before
// still selected, without selection signals meanwhile.
void RefillDriveList(PageHost& host, QTreeWidget& list, DriveImages& images, int mode);

// The layout legend: its texts enabled or not, and its three swatches in
// the layout's used, free and trimmed colours, or grey when disabled.
void ShowLayoutLegend(bool enabled, std::span<QLabel* const> texts, std::span<QLabel* const, 3> swatches,
                      const CLayoutCtrl& layout);

// Reads the service's layout map through `request` (map, cell count) at the
// control's width and draws it; a failed request leaves the bar as it was.
void FetchServiceLayout(CLayoutCtrl& layout, int (*request)(char* map, unsigned count));

}  // namespace care::desk
