// The lists of the drive views: a grid with full-row selection and grid
// lines whose rows are copied to the clipboard as tab-separated text under
// a header, on Ctrl+C or from its context menu ("&Copy", "Select &All");
// Ctrl+A selects every row. Each list says what its copy holds.
#pragma once

#include <QString>
#include <QTableWidget>

namespace care::desk {

// `header`, CRLF, the optional "label<TAB>value" line, the first `columns`
// column titles each followed by a tab, CRLF, then each selected row's
// cells each followed by a tab and CRLF.
QString ListCopyText(const QTableWidget& list, const QString& header, int columns, const QString* label = nullptr,
                     const QString* value = nullptr);

class CCopyListCtrl : public QTableWidget {
    Q_OBJECT

public:
    explicit CCopyListCtrl(QWidget* parent = nullptr);

    // The text the copy puts on the clipboard; empty copies nothing.
    virtual QString CopyText() const = 0;
    void CopyToClipboard() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace care::desk
