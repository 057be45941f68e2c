// The list of the SMART page and of the device-log pages: its copy holds
// the drive's lines, an optional line of two labels of its page, the
// titles and the selected rows, and runs even with no row selected.
#pragma once

#include "desk/views/copy_list_ctrl.h"

class QLabel;

namespace care::desk {

class CSmartListCtrl : public CCopyListCtrl {
    Q_OBJECT

public:
    using CCopyListCtrl::CCopyListCtrl;

    // What the copy puts before the table, the columns it copies and the
    // two labels of the parent page whose texts form an extra line (none
    // when either is null).
    void SetCopyHeader(const QString& header, int columns, QLabel* label = nullptr, QLabel* value = nullptr);

    QString CopyText() const override;

private:
    QString header_;
    int columns_ = 0;
    QLabel* label_ = nullptr;
    QLabel* value_ = nullptr;
};

}  // namespace care::desk
