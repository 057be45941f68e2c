#include "desk/views/view_dialog.h"

#include <QKeyEvent>

#include "desk/shell/open_help.h"

namespace care::desk {

void CHelpDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) return OpenHelp(strings_, messages_, this);
    QDialog::keyPressEvent(event);
}

void CViewDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 || isWindow())
        CHelpDialog::keyPressEvent(event);
    else
        event->ignore();   // on to the dialog that holds the page
}

}  // namespace care::desk
