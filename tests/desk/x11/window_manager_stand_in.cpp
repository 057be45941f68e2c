/*
 * Gives the keyboard back, through the X keyboard, to the window under each modal window with a
 * parent as it hides, and waits for the program to activate it, counting each success in returned;
 * every event passes on unconsumed.
 */
#include "desk/x11/window_manager_stand_in.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "desk/desk_test_app.h"

namespace care::desk::test {

WindowManagerStandIn::WindowManagerStandIn(XKeyboard& keys) : keys_(keys) { qApp->installEventFilter(this); }

WindowManagerStandIn::~WindowManagerStandIn() { qApp->removeEventFilter(this); }

bool WindowManagerStandIn::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Hide || !watched->isWidgetType()) return false;
    auto* closed = static_cast<QWidget*>(watched);
    if (!closed->isWindow() || !closed->isModal() || !closed->parentWidget()) return false;
    // Seen as the window hides: the code that showed it has not gone on yet.
    QWidget* under = closed->parentWidget()->window();
    keys_.Focus(static_cast<xcb_window_t>(under->winId()));
    // A wait that ends without activation leaves returned as it was.
    if (ProcessEventsUntil([&] { return under->isActiveWindow(); })) ++returned;
    return false;
}

}  // namespace care::desk::test
