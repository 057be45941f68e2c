/*
 * Keeps what the list's copy needs and builds the copy text from it.
 */
#include "desk/views/smart_list_ctrl.h"

#include <QLabel>

namespace care::desk {

void CSmartListCtrl::SetCopyHeader(const QString& header, int columns, QLabel* label, QLabel* value) {
    header_ = header;
    columns_ = columns;
    label_ = label;
    value_ = value;
}

QString CSmartListCtrl::CopyText() const {
    // The labels are read at copy time, so the extra line shows their current texts.
    if (label_ && value_) {
        const QString label = label_->text(), value = value_->text();
        return ListCopyText(*this, header_, columns_, &label, &value);
    }
    return ListCopyText(*this, header_, columns_);
}

}  // namespace care::desk
