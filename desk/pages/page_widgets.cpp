/*
 * Builds the widgets the job pages share: image buttons named by control id, the status line and
 * progress bar at fixed places, the layout legend coloured from the layout control, and the
 * service's layout map drawn into that control. Each function works on widgets the caller already
 * owns.
 */
#include "desk/pages/page_widgets.h"

#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <span>

#include "common/result_codes.h"
#include "desk/controls/image_button.h"
#include "desk/controls/layout_ctrl.h"
#include "desk/pages/optimize_dlg.h"
#include "desk/pages/page_controls.h"
#include "desk/controls/skin_image.h"
#include "desk/window/page_host.h"

namespace care::desk {

CImageButton* MakePageButton(QWidget* page, PageHost& host, int id, const char* image, QRect rect,
                             const QString& caption) {
    auto* b = new CImageButton(page);
    b->setObjectName(QString::number(id));
    b->setText(caption);
    b->LoadImages(SkinPath(image), rect.width(), rect.height());
    b->setGeometry(rect);
    b->setFont(host.PageFont());
    return b;
}

void PlaceStatusAndProgress(QLabel& status, QProgressBar& progress, PageHost& host, const QString& progressName) {
    // The ids 1013 and 1012 name the status and progress controls, matching the pages' status and
    // progress ids.
    status.setObjectName(QStringLiteral("1013"));
    status.setGeometry(44, 406, 488, 17);
    status.setFont(host.PageFont());
    PaintLikeTheWindow(host, status);
    progress.setObjectName(QStringLiteral("1012"));
    progress.setAccessibleName(progressName);
    progress.setGeometry(44, 424, 488, 12);
    progress.setRange(0, 100);
    progress.setValue(0);
    progress.setTextVisible(false);
}

void ShowLayoutLegend(bool enabled, std::span<QLabel* const> texts, std::span<QLabel* const, 3> swatches,
                      const CLayoutCtrl& layout) {
    for (QLabel* l : texts) l->setEnabled(enabled);
    // The order matches the swatches: used, free, then trimmed; every swatch turns grey when the
    // legend is disabled.
    const QColor colours[] = {layout.UsedColour(), layout.FreeColour(), layout.TrimmedColour()};
    for (std::size_t i = 0; i < swatches.size(); ++i) {
        QPalette p = swatches[i]->palette();
        p.setColor(QPalette::Window, enabled ? colours[i] : layout.GreyColour());
        swatches[i]->setPalette(p);
        swatches[i]->update();
    }
}

int FetchServiceLayout(CLayoutCtrl& layout, const std::function<int(char* map, unsigned count)>& request) {
    // Zero-filled and one cell longer than the largest request.
    std::array<char, kLayoutCells + 1> cells{};
    // The request asks for one cell per pixel of the control's width, at least 1 and at most
    // kLayoutCells: a zero-width control asks for 1 cell, and a very wide one for kLayoutCells.
    const unsigned width = static_cast<unsigned>(std::clamp(layout.width(), 1, kLayoutCells));
    const int answer = request(cells.data(), width);
    // Only a successful answer redraws the control, and then with just the `width` cells
    // requested, taken as unsigned bytes.
    if (Succeeded(answer))
        layout.SetLayout(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(cells.data()), width));
    return answer;
}

}  // namespace care::desk
