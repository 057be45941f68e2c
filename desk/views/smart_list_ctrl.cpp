#include "desk/views/smart_list_ctrl.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>

namespace care::desk {

QString ListCopyText(const QTableWidget& list, const QString& header, int columns, const QString* label,
                     const QString* value) {
    QString text = header + "\r\n";
    if (label && value) text += *label + "\t" + *value + "\r\n";
    const int shown = std::min(columns, list.columnCount());
    for (int c = 0; c < shown; ++c) {
        const QTableWidgetItem* title = list.horizontalHeaderItem(c);
        text += (title ? title->text() : QString()) + "\t";
    }
    text += "\r\n";
    for (int r = 0; r < list.rowCount(); ++r) {
        if (!list.selectionModel()->isRowSelected(r, QModelIndex())) continue;
        for (int c = 0; c < shown; ++c) {
            const QTableWidgetItem* cell = list.item(r, c);
            text += (cell ? cell->text() : QString()) + "\t";
        }
        text += "\r\n";
    }
    return text;
}

void SetupGridList(QTableWidget& list) {
    list.setSelectionBehavior(QAbstractItemView::SelectRows);
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.setEditTriggers(QAbstractItemView::NoEditTriggers);
    list.setShowGrid(true);
    list.setWordWrap(false);
    list.verticalHeader()->hide();
    list.verticalHeader()->setDefaultSectionSize(18);
    list.horizontalHeader()->setSectionsClickable(false);
    list.horizontalHeader()->setHighlightSections(false);
    list.setIconSize(QSize(16, 16));
}

void ShowListMenu(QTableWidget& list, QPoint global, bool keyboard, const std::function<void()>& copy) {
    QMenu menu(&list);
    menu.addAction(QStringLiteral("&Copy\tCtrl+C"), &list, copy);
    menu.addAction(QStringLiteral("Select &All\tCtrl+A"), &list, [&list] { list.selectAll(); });
    menu.exec(keyboard ? list.mapToGlobal(QPoint(0, 0)) : global);
}

bool HandleListKeys(QTableWidget& list, const QKeyEvent& event, const std::function<void()>& copy) {
    if (!(event.modifiers() & Qt::ControlModifier)) return false;
    if (event.key() == Qt::Key_C) {
        copy();
        return true;
    }
    if (event.key() == Qt::Key_A) {
        list.selectAll();
        return true;
    }
    return false;
}

CSmartListCtrl::CSmartListCtrl(QWidget* parent) : QTableWidget(parent) { SetupGridList(*this); }

void CSmartListCtrl::SetCopyHeader(const QString& header, int columns, QLabel* label, QLabel* value) {
    header_ = header;
    columns_ = columns;
    label_ = label;
    value_ = value;
}

QString CSmartListCtrl::CopyText() const {
    if (label_ && value_) {
        const QString label = label_->text(), value = value_->text();
        return ListCopyText(*this, header_, columns_, &label, &value);
    }
    return ListCopyText(*this, header_, columns_);
}

void CSmartListCtrl::CopyToClipboard() const {
    const QString text = CopyText();
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void CSmartListCtrl::keyPressEvent(QKeyEvent* event) {
    if (!HandleListKeys(*this, *event, [this] { CopyToClipboard(); })) QTableWidget::keyPressEvent(event);
}

void CSmartListCtrl::contextMenuEvent(QContextMenuEvent* event) {
    ShowListMenu(*this, event->globalPos(), event->reason() == QContextMenuEvent::Keyboard,
                 [this] { CopyToClipboard(); });
}

}  // namespace care::desk
