// A keyboard at the X server, as a user's: a client of its own that
// presses and releases keys through the XTest extension, so they reach the
// program as real keys do, with the server's own repeats while one is held.
// It can also show a window of another program and give it the keyboard,
// and mark a point in the program's stream of events.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>

namespace care::desk::test {

// X11 keysyms of the keys the tests press.
namespace keysyms {
inline constexpr uint32_t kReturn = 0xff0d, kKeypadEnter = 0xff8d, kSpace = 0x20, kTab = 0xff09, kEscape = 0xff1b,
                          kAltLeft = 0xffe9, kE = 0x65, kK = 0x6b;
}  // namespace keysyms

class XKeyboard {
public:
    explicit XKeyboard(const std::string& display);
    ~XKeyboard();
    XKeyboard(const XKeyboard&) = delete;
    XKeyboard& operator=(const XKeyboard&) = delete;

    bool Connected() const { return conn_ && !xcb_connection_has_error(conn_); }

    // The key code that types `keysym` (an X11 keysym value, as above); 0
    // when no key does.
    uint8_t CodeOf(uint32_t keysym);

    void Press(uint8_t code) { Fake(XCB_KEY_PRESS, code); }
    void Release(uint8_t code) { Fake(XCB_KEY_RELEASE, code); }

    // Sends window `to` a client message of the test's own type carrying
    // `id`, which reaches the program after every key sent before it.
    void Mark(xcb_window_t to, uint32_t id);
    // Whether `e` is the mark that carries `id`.
    bool IsMark(const xcb_generic_event_t* e, uint32_t id) const;

    // Shows a small window of this client and gives it the keyboard, as
    // when the user clicks into another program.
    void FocusOwnWindow() { Focus(OwnWindow()); }
    // Gives window `w` the keyboard, as the window manager does when the
    // user clicks it (there is none on the test's server).
    void Focus(xcb_window_t w);

private:
    void Fake(uint8_t type, uint8_t code);
    xcb_window_t OwnWindow();

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t own_ = 0;
    uint32_t markAtom_ = 0;
};

}  // namespace care::desk::test
