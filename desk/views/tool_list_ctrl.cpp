/*
 * Gives two rows of the list their tooltips from the current drive record. TipText picks the text
 * by row. On a tooltip event, viewportEvent either shows that text or hides any tooltip that is
 * open.
 */
#include "desk/views/tool_list_ctrl.h"

#include <QHelpEvent>
#include <QToolTip>

#include "desk/decode/feature_lists.h"

namespace care::desk {

CToolListCtrl::CToolListCtrl(const StringTable& strings, QWidget* parent) : QTreeWidget(parent), strings_(strings) {}

QString CToolListCtrl::TipText(int row) const {
    if (!drive_) return {};
    if (row == kTrustedComputingRow) {
        const uint32_t id = TcgTipStringId(drive_->tcgLevel);
        // An id of 0 means this TCG level has no tooltip.
        return id ? QString::fromStdString(strings_.Get(id)) : QString();
    }
    if (row == kIeee1667Row) {
        // Built in a string of its own: all four names are longer than a
        // fixed tooltip buffer would hold.
        QStringList names;
        for (uint32_t id : SiloTipStringIds(drive_->ieee1667Silos)) names << QString::fromStdString(strings_.Get(id));
        // The silo names are joined with " / "; a drive with no silos gives an empty tip.
        return names.join(QStringLiteral(" / "));
    }
    return {};
}

bool CToolListCtrl::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTreeWidget::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString tip = index.isValid() ? TipText(index.row()) : QString();
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), tip, viewport());
    }
    // The event counts as handled either way, so the tree's own item tooltips never show.
    return true;
}

}  // namespace care::desk
