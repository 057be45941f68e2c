// The pages' lists of drives and USB sticks, from which the user chooses
// one row.
//
// A list that has a chosen row keeps one, whatever keys are pressed or
// wherever it is clicked: Space (also on no current row), Ctrl+Space or a
// Ctrl+click never leave it with none, which would grey out the page's
// buttons with no way back by the keyboard; nor does an assistive
// technology (Qt refuses its "unselect" of the one chosen row). Another row
// may be chosen, and the program may still clear the choice or refill the
// list. The current row is always the
// chosen one, however it was chosen (the program selects the drive it kept
// when it refills the list), and while the list has the focus the current
// row shows a focus frame of two colours, seen on any skin and style.
#pragma once

#include <QTreeWidget>

namespace care::desk {

class ChoiceList : public QTreeWidget {
    Q_OBJECT

public:
    explicit ChoiceList(QWidget* parent = nullptr);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace care::desk
