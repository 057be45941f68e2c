/*
 * Builds the clipboard text of a list's selected rows. It also gives each list a read-only,
 * full-row grid whose Ctrl+C, Ctrl+A and context menu all lead to CopyToClipboard or selectAll.
 */
#include "desk/views/copy_list_ctrl.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

namespace care::desk {

QString ListCopyText(const QTableWidget& list, const QString& header, int columns, const QString* label,
                     const QString* value) {
    QString text = header + "\r\n";
    if (label && value) text += *label + "\t" + *value + "\r\n";
    // Asking for more columns than the list has is cut to its column count. For example, columns 6
    // on a 4-column list gives 4 titles and 4 cells per row.
    const int shown = std::min(columns, list.columnCount());
    for (int c = 0; c < shown; ++c) {
        const QTableWidgetItem* title = list.horizontalHeaderItem(c);
        text += (title ? title->text() : QString()) + "\t";
    }
    text += "\r\n";
    for (int r = 0; r < list.rowCount(); ++r) {
        // Rows are visited in list order, not selection order, and unselected rows are left out.
        // With nothing selected, only the header and title lines remain.
        if (!list.selectionModel()->isRowSelected(r, QModelIndex())) continue;
        for (int c = 0; c < shown; ++c) {
            const QTableWidgetItem* cell = list.item(r, c);
            text += (cell ? cell->text() : QString()) + "\t";
        }
        text += "\r\n";
    }
    return text;
}

CCopyListCtrl::CCopyListCtrl(QWidget* parent) : QTableWidget(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(18);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    setIconSize(QSize(16, 16));
}

void CCopyListCtrl::CopyToClipboard() const {
    const QString text = CopyText();
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void CCopyListCtrl::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // Ctrl+C and Ctrl+A are consumed here and never reach QTableWidget. Any other key takes
        // the normal path.
        if (event->key() == Qt::Key_C) return CopyToClipboard();
        if (event->key() == Qt::Key_A) return selectAll();
    }
    QTableWidget::keyPressEvent(event);
}

void CCopyListCtrl::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("&Copy\tCtrl+C"), this, [this] { CopyToClipboard(); });
    menu.addAction(QStringLiteral("Select &All\tCtrl+A"), this, [this] { selectAll(); });
    // A keyboard invocation opens the menu at the list's top-left corner.
    menu.exec(event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(QPoint(0, 0)) : event->globalPos());
}

}  // namespace care::desk
