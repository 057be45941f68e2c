// More builders the job pages share (beside page_controls.h): image
// buttons, the status line, the layout legend and the service's layout map.
#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <span>

class QLabel;
class QProgressBar;
class QWidget;

namespace care::desk {

class CImageButton;
class CLayoutCtrl;
class PageHost;

// An image button with control id `id`, its strip from the skin key
// `image`, placed at `rect`.
CImageButton* MakePageButton(QWidget* page, PageHost& host, int id, const char* image, QRect rect,
                             const QString& caption);

// The status line (1013) and progress bar (1012, 0 to 100, no text) of a
// job page at their places; `progressName` is what assistive technology
// calls the bar.
void PlaceStatusAndProgress(QLabel& status, QProgressBar& progress, PageHost& host, const QString& progressName);

// The layout legend: its texts enabled or not, and its three swatches in
// the layout's used, free and trimmed colours, or grey when disabled.
void ShowLayoutLegend(bool enabled, std::span<QLabel* const> texts, std::span<QLabel* const, 3> swatches,
                      const CLayoutCtrl& layout);

// Reads the service's layout map through `request` (map, cell count) at the
// control's width and draws it; a failed request leaves the bar as it was.
// Returns the request's answer.
int FetchServiceLayout(CLayoutCtrl& layout, const std::function<int(char* map, unsigned count)>& request);

}  // namespace care::desk
