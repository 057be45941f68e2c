#include "desk/shell/modal_block.h"

#include <QApplication>
#include <QWidget>

namespace care::desk {

namespace {

// The window `w` stands in, or was opened from.
const QWidget* OwnerWindow(const QWidget* w) { return w->parentWidget() ? w->parentWidget()->window() : nullptr; }

}  // namespace

bool BlockedByModal(const QWidget& w) {
    const QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return false;
    const QWidget* top = w.window();
    // The modal window itself and the windows opened from it are free.
    for (const QWidget* t = top; t; t = OwnerWindow(t))
        if (t == modal) return false;
    if (modal->windowModality() != Qt::WindowModal) return true;
    // A window-modal one blocks only the windows it was opened from.
    for (const QWidget* t = OwnerWindow(modal); t; t = OwnerWindow(t))
        if (t == top) return true;
    return false;
}

}  // namespace care::desk
