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
#include "desk/controls/skin_image.h"
#include "desk/window/page_host.h"

namespace care::desk {

void PaintLikeTheWindow(QWidget& w, PageHost& host) {
    QPalette p = w.palette();
    p.setColor(QPalette::WindowText, host.TextColour());
    p.setColor(QPalette::Window, host.BackgroundColour());
    p.setColor(w.backgroundRole(), host.BackgroundColour());
    w.setPalette(p);
    w.setAutoFillBackground(true);
}

QLabel* MakePageLabel(QWidget* page, PageHost& host, const QString& text, int id, QRect rect, bool title) {
    auto* l = new QLabel(text, page);
    if (id) l->setObjectName(QString::number(id));
    l->setGeometry(rect);
    l->setWordWrap(title);
    QFont f = host.PageFont();
    if (title) {
        f.setPixelSize(14);
        f.setBold(true);
    }
    l->setFont(f);
    PaintLikeTheWindow(*l, host);
    return l;
}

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

void PlaceStatusAndProgress(QLabel& status, QProgressBar& progress, PageHost& host) {
    status.setObjectName(QStringLiteral("1013"));
    status.setGeometry(44, 406, 488, 17);
    status.setFont(host.PageFont());
    PaintLikeTheWindow(status, host);
    progress.setObjectName(QStringLiteral("1012"));
    progress.setGeometry(44, 424, 488, 12);
    progress.setRange(0, 100);
    progress.setValue(0);
    progress.setTextVisible(false);
}

int SelectedRow(const QTreeWidget& list) {
    const auto items = list.selectedItems();
    return items.isEmpty() ? -1 : list.indexOfTopLevelItem(items.first());
}

void RefillDriveList(PageHost& host, QTreeWidget& list, DriveImages& images, int mode) {
    const int noted = SelectedRow(list);
    QSignalBlocker block(&list);
    host.FillDriveList(list, images, mode);
    if (noted >= 0 && noted < list.topLevelItemCount()) list.topLevelItem(noted)->setSelected(true);
}

void ShowLayoutLegend(bool enabled, std::span<QLabel* const> texts, std::span<QLabel* const, 3> swatches,
                      const CLayoutCtrl& layout) {
    for (QLabel* l : texts) l->setEnabled(enabled);
    const QColor colours[] = {layout.UsedColour(), layout.FreeColour(), layout.TrimmedColour()};
    for (std::size_t i = 0; i < swatches.size(); ++i) {
        QPalette p = swatches[i]->palette();
        p.setColor(QPalette::Window, enabled ? colours[i] : layout.GreyColour());
        swatches[i]->setPalette(p);
        swatches[i]->update();
    }
}

void FetchServiceLayout(CLayoutCtrl& layout, int (*request)(char* map, unsigned count)) {
    std::array<char, kLayoutCells + 1> cells{};
    const unsigned width = static_cast<unsigned>(std::clamp(layout.width(), 1, kLayoutCells));
    if (!Succeeded(request(cells.data(), width))) return;
    layout.SetLayout(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(cells.data()), width));
}

}  // namespace care::desk
