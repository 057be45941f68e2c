// What a window manager does as a modal window of the program closes (the
// test's X server runs none): it gives the keyboard, through the server, to
// the window the modal window stood over.
#pragma once

#include <QObject>

#include "desk/x11/x_keyboard.h"

namespace care::desk::test {

// While it lives, gives the keyboard back as each modal window closes,
// before the code that opened that window goes on, and waits until the
// program has taken it in: the order a loaded machine may give, the window
// manager's answer read together with the key that closed the window.
class WindowManagerStandIn : public QObject {
public:
    explicit WindowManagerStandIn(XKeyboard& keys);
    ~WindowManagerStandIn() override;

    // How often the program took the keyboard back.
    int returned = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    XKeyboard& keys_;
};

}  // namespace care::desk::test
