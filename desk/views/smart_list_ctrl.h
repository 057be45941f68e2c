// The list of the SMART page and of the device-log pages: a grid with
// full-row selection that copies its selected rows to the clipboard as
// tab-separated text under a header (Ctrl+C or its menu) and selects all
// rows on Ctrl+A. The IDENTIFY list copies the same way.
#pragma once

#include <QString>
#include <QTableWidget>

#include <functional>

class QKeyEvent;
class QLabel;

namespace care::desk {

// Command ids of the lists' context menu.
inline constexpr int kCmdCopy = 32785, kCmdSelectAll = 32786;

// `header`, CRLF, the optional "label<TAB>value" line, the first `columns`
// column titles each followed by a tab, CRLF, then each selected row's
// cells each followed by a tab and CRLF.
QString ListCopyText(const QTableWidget& list, const QString& header, int columns, const QString* label = nullptr,
                     const QString* value = nullptr);

// The grid look the drive views share: full-row selection, grid lines, no
// row headers, no editing.
void SetupGridList(QTableWidget& list);

// The context menu of the drive views' lists ("&Copy\tCtrl+C",
// "Select &All\tCtrl+A"), at `global`, or at the list's top-left corner
// for a keyboard invocation.
void ShowListMenu(QTableWidget& list, QPoint global, bool keyboard, const std::function<void()>& copy);

// Ctrl+C runs `copy`, Ctrl+A selects every row; true when the key was one of them.
bool HandleListKeys(QTableWidget& list, const QKeyEvent& event, const std::function<void()>& copy);

class CSmartListCtrl : public QTableWidget {
    Q_OBJECT

public:
    explicit CSmartListCtrl(QWidget* parent = nullptr);

    // What the copy puts before the table, the columns it copies and the
    // two labels of the parent page whose texts form an extra line (none
    // when either is null).
    void SetCopyHeader(const QString& header, int columns, QLabel* label = nullptr, QLabel* value = nullptr);

    QString CopyText() const;
    // Copies even with no row selected (header and titles only).
    void CopyToClipboard() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString header_;
    int columns_ = 0;
    QLabel* label_ = nullptr;
    QLabel* value_ = nullptr;
};

}  // namespace care::desk
