#include "desk/shell/x11_keyboard.h"

#include <xcb/xcb.h>
// The XKB header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <memory>

namespace care::desk {

namespace {

xcb_connection_t* Connection(QGuiApplication& app) {
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

bool OnX11(QGuiApplication& app) { return Connection(app) != nullptr; }

bool AskDetectableKeyRepeat(QGuiApplication& app) {
    xcb_connection_t* c = Connection(app);
    if (!c) return false;
    // Qt has asked to use XKB on its connection already; the flag is the
    // connection's own, so no other client sees a change.
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xcb_xkb_id);
    if (!xkb || !xkb->present) return false;
    constexpr uint32_t kFlag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    const auto cookie = xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, kFlag, kFlag, 0, 0, 0);
    std::unique_ptr<xcb_xkb_per_client_flags_reply_t, FreeReply> reply(
        xcb_xkb_per_client_flags_reply(c, cookie, nullptr));
    return reply && (reply->supported & kFlag) && (reply->value & kFlag);
}

std::optional<std::bitset<256>> KeysDownNow(QGuiApplication& app) {
    xcb_connection_t* c = Connection(app);
    if (!c) return std::nullopt;
    std::unique_ptr<xcb_query_keymap_reply_t, FreeReply> reply(
        xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    if (!reply) return std::nullopt;
    std::bitset<256> down;
    for (unsigned code = 0; code < 256; ++code)
        if (reply->keys[code / 8] & (1u << (code % 8))) down.set(code);
    return down;
}

}  // namespace care::desk
