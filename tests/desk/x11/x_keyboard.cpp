/*
 * Drives a test X server as a second client: it fakes key presses and releases through XTest,
 * finds which key code types a keysym, and sends marker client messages that IsMark later
 * recognises by the atom the constructor interned and a caller's id. It can also map a small
 * window of its own and move the keyboard focus. Every request is flushed or round-tripped at
 * once, so it reaches the server before the call returns.
 */
#include "desk/x11/x_keyboard.h"

#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace care::desk::test {

namespace {

// xcb replies are malloc'd, so they are released with free.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

}  // namespace

XKeyboard::XKeyboard(const std::string& display) {
    conn_ = xcb_connect(display.c_str(), nullptr);
    // On a failed connection root_ and markAtom_ stay 0.
    if (!Connected()) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    // sizeof kMark - 1 leaves the terminating null out of the atom name.
    static const char kMark[] = "CARE_TEST_MARK";
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, sizeof kMark - 1, kMark), nullptr));
    if (atom) markAtom_ = atom->atom;
}

XKeyboard::~XKeyboard() {
    if (conn_) xcb_disconnect(conn_);
}

uint8_t XKeyboard::CodeOf(uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    // For key codes 8 to 255, for example, count is 248.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        conn_, xcb_get_keyboard_mapping(conn_, setup->min_keycode, count), nullptr));
    if (!map) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int perCode = map->keysyms_per_keycode;
    // Only each code's first, unshifted keysym is compared: with 7 per code, code min+2 is checked
    // at syms[14].
    for (int i = 0; i < count; ++i)
        if (syms[i * perCode] == keysym) return static_cast<uint8_t>(setup->min_keycode + i);
    return 0;
}

void XKeyboard::Fake(uint8_t type, uint8_t code) {
    xcb_test_fake_input(conn_, type, code, XCB_CURRENT_TIME, root_, 0, 0, 0);
    xcb_flush(conn_);
}

void XKeyboard::Mark(xcb_window_t to, uint32_t id) {
    xcb_client_message_event_t mark;
    std::memset(&mark, 0, sizeof mark);
    mark.response_type = XCB_CLIENT_MESSAGE;
    mark.format = 32;
    mark.window = to;
    mark.type = markAtom_;
    mark.data.data32[0] = id;
    // An empty event mask sends the message to the client that created `to`.
    xcb_send_event(conn_, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&mark));
    xcb_flush(conn_);
}

bool XKeyboard::IsMark(const xcb_generic_event_t* e, uint32_t id) const {
    // The 0x7f mask drops the bit that marks events delivered by a send-event request.
    if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(e);
    return message->type == markAtom_ && message->data.data32[0] == id;
}

xcb_window_t XKeyboard::OwnWindow() {
    // Created and mapped on the first call only, then reused.
    if (!own_) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        own_ = xcb_generate_id(conn_);
        const uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, own_, root_, 900, 600, 60, 60, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(conn_, own_);
    }
    return own_;
}

void XKeyboard::Focus(xcb_window_t w) {
    xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    // A round trip: the server has done it before this returns.
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

}  // namespace care::desk::test
