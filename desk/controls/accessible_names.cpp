/*
 * Walks every QLabel below the root (findChildren searches recursively) and names each label's
 * buddy from the label's text.
 */
#include "desk/controls/accessible_names.h"

#include <QLabel>

namespace care::desk {

void NameWidgetsAfterTheirLabels(QWidget& root) {
    for (QLabel* label : root.findChildren<QLabel*>()) {
        QWidget* named = label->buddy();
        // Labels without a buddy are skipped, and a name already set is kept.
        if (named && named->accessibleName().isEmpty()) named->setAccessibleName(NameFromLabelText(label->text()));
    }
}

}  // namespace care::desk
