// The programs' application object on a real X server of the test's own
// (Xvfb), for tests that go through the path a desktop's keys take; and a
// key held there as a user holds one.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desk/x11/x_keyboard.h"

namespace care::desk::test {

// Starts the X server (its key repeat at 300 ms, then every 40 ms), a
// session bus with an accessibility bus launcher that says a screen reader
// runs, and the application on them, once per test program; false when
// the server or the application failed.
bool EnsureX11App();
// The display the application runs on.
const std::string& X11Display();

// Makes `w`'s window the one with the keyboard, as the window manager does
// when the user clicks it, and puts the focus on `w`; true once the window
// is active and `w` has the focus.
bool FocusThroughServer(XKeyboard& keys, QWidget& w);

// X key `code` held down through the server until the program has read
// `repeats` of its repeats, then let go. `during` steps run (from inside
// whatever event loop runs) once the program has read the repeat named by
// their `at`; `afterRelease` runs once the program has read the release,
// inside any window that the release opened.
class XHeldKey : public QAbstractNativeEventFilter {
public:
    struct During {
        int at;
        std::function<void()> run;
    };

    XHeldKey(XKeyboard& keys, uint8_t code, int repeats, std::vector<During> during = {});
    ~XHeldKey() override;

    // False when the program did not read it all within a minute.
    bool Hold(std::function<void()> afterRelease);
    // Holds the key until the program has read the repeat named in the
    // constructor, and returns with the key still down.
    bool HoldOnly();

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    bool Run();

    XKeyboard& keys_;
    uint8_t code_;
    int repeats_;
    std::vector<During> during_;
    std::function<void()> afterRelease_;
    bool letGo_ = true;
    uint32_t id_;
    QObject context_;   // what it started ends with it
    int presses_ = 0;
    bool released_ = false;
    bool done_ = false;
};

}  // namespace care::desk::test
