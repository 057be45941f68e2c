/*
 * Turns a tree widget into a flat chooser of one row. Selection commands that would drop the only
 * chosen row are swallowed. After every selection change the current index is moved onto the
 * selected row, and the focused current row gets a two-colour dotted frame. Changes made directly
 * on the selection model do not pass through selectionCommand, so the program can still clear the
 * choice.
 */
#include "desk/controls/choice_list.h"

#include <QPainter>

namespace care::desk {

ChoiceList::ChoiceList(QWidget* parent) : QTreeWidget(parent) {
    // No branch decoration column, so rows start at the left edge like a flat list.
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
}

QItemSelectionModel::SelectionFlags ChoiceList::selectionCommand(const QModelIndex& index, const QEvent* event) const {
    const QItemSelectionModel::SelectionFlags command = QTreeWidget::selectionCommand(index, event);
    // While nothing is selected, Qt's own command stands, so the first choice is made normally.
    if (!selectionModel() || !selectionModel()->hasSelection()) return command;
    // Another row may be chosen; the chosen one is never let go.
    const bool letsGo = !index.isValid() || (command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle));
    // A Ctrl+click on the chosen row yields Toggle and becomes NoUpdate, as does a click on empty
    // space (invalid index). A plain click on another row yields ClearAndSelect and passes
    // through.
    return letsGo ? QItemSelectionModel::NoUpdate : command;
}

void ChoiceList::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTreeWidget::selectionChanged(selected, deselected);
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    // With single selection the first selected row is the chosen one. NoUpdate moves the current
    // index without touching the selection, and the check skips a needless call.
    if (currentIndex().row() != rows.first().row())
        selectionModel()->setCurrentIndex(rows.first(), QItemSelectionModel::NoUpdate);
}

void ChoiceList::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QTreeWidget::drawRow(painter, option, index);
    // Only the current row gets the frame, and only while the list has focus.
    if (!hasFocus() || index.row() != currentIndex().row()) return;
    // A dotted frame of two colours around the whole row.
    const QRect frame(0, option.rect.top(), viewport()->width() - 1, option.rect.height() - 1);
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(Qt::black, 1));
    painter->drawRect(frame);
    // White dots drawn over a solid black line leave alternating black and white, seen on light or
    // dark backgrounds.
    painter->setPen(QPen(Qt::white, 1, Qt::DotLine));
    painter->drawRect(frame);
    painter->restore();
}

}  // namespace care::desk
