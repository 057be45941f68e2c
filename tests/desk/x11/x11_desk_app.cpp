#include "desk/x11/x11_desk_app.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QTimer>
#include <QWindow>

#include <optional>

#include "desk/desk_test_app.h"
#include "desk/shell/care_application.h"
#include "desk/shell/private_bus.h"
#include "desk/virtual_display.h"

namespace care::desk::test {

namespace {

VirtualDisplay* gDisplay = nullptr;
uint32_t gHolds = 0;

// The desktop's buses, as a screen reader's desktop has them: a session
// bus with the accessibility bus launcher on it, and the accessibility bus.
// They end as the test program ends.
struct Desktop {
    care::test::PrivateBus session;
    care::test::PrivateBus a11y;
    care::test::A11yBusStandIn launcher{session, a11y};
};
std::optional<Desktop> gDesktop;

}  // namespace

bool EnsureX11App() {
    if (QApplication::instance()) return QApplication::platformName() == "xcb";
    // These end with the test program, however it ends: the server with its
    // connections, the buses' processes with the program.
    gDisplay = new VirtualDisplay({"-ardelay", "300", "-arinterval", "40", "-terminate"});
    if (gDisplay->Display().empty()) return false;
    qputenv("DISPLAY", gDisplay->Display().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Assistive technology is on from the start: the application's bridge
    // to the accessibility bus comes up as a desktop's does. The session
    // bus is the test's own, never the user's.
    gDesktop.emplace();
    if (!gDesktop->session.Running() || !gDesktop->a11y.Running() || !gDesktop->launcher.Start(true)) return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", gDesktop->session.Address().c_str());
    static int argc = 1;
    static char name[] = "test_desk_x11";
    static char* argv[] = {name, nullptr};
    new CareApplication(argc, argv);
    return true;
}

const std::string& X11Display() { return gDisplay->Display(); }

const care::test::PrivateBus& AccessibilityBus() { return gDesktop->a11y; }

care::test::A11yBusStandIn& AccessibilityBusLauncher() { return gDesktop->launcher; }

bool FocusThroughServer(XKeyboard& keys, QWidget& w) {
    QWidget* window = w.window();
    // The server sets the focus only on a window it shows.
    if (!ProcessEventsUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }))
        return false;
    keys.Focus(static_cast<xcb_window_t>(window->winId()));
    if (!ProcessEventsUntil([&] { return window->isActiveWindow(); })) return false;
    w.setFocus(Qt::TabFocusReason);
    return w.hasFocus();
}

XHeldKey::XHeldKey(XKeyboard& keys, uint8_t code, int repeats, std::vector<During> during)
    : keys_(keys), code_(code), repeats_(repeats), during_(std::move(during)), id_(++gHolds) {
    qApp->installNativeEventFilter(this);
}

XHeldKey::~XHeldKey() { qApp->removeNativeEventFilter(this); }

bool XHeldKey::Hold(std::function<void()> afterRelease) {
    afterRelease_ = std::move(afterRelease);
    letGo_ = true;
    return Run();
}

bool XHeldKey::HoldOnly() {
    letGo_ = false;
    return Run();
}

bool XHeldKey::Run() {
    presses_ = 0;
    released_ = done_ = false;
    keys_.Press(code_);
    return ProcessEventsUntil([&] { return done_; });
}

// Sees each event as the UI thread takes it from the connection, before Qt
// hands it on: inside nested event loops too. What it starts runs on a
// later turn of whatever loop runs then.
bool XHeldKey::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t") return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    if (keys_.IsMark(e, id_)) {
        QTimer::singleShot(0, &context_, [this] {
            afterRelease_();
            done_ = true;
        });
        return true;
    }
    if ((e->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(e);
    if (press->detail != code_ || released_) return false;
    const int repeat = presses_++;   // 0: the first press
    for (const During& d : during_)
        if (d.at == repeat) QTimer::singleShot(0, &context_, d.run);
    if (repeat < repeats_) return false;
    released_ = true;
    if (letGo_) {
        keys_.Release(code_);
        keys_.Mark(press->event, id_);
    } else {
        QTimer::singleShot(0, &context_, [this] { done_ = true; });   // after the steps above
    }
    return false;
}

}  // namespace care::desk::test
