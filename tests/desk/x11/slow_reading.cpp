#include "desk/x11/slow_reading.h"

#include <dlfcn.h>
#include <xcb/xcb.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>

namespace care::desk::test {

namespace {

std::atomic<bool> gSlow{false};
// The last release read (only the reading thread writes these).
uint32_t gReleaseTime = 0;
uint8_t gReleaseCode = 0;

// Longer than the UI thread takes to handle a release, far shorter than a
// repeat's interval.
constexpr auto kHold = std::chrono::milliseconds(30);

xcb_generic_event_t* Read(xcb_generic_event_t* e) {
    if (!e || !gSlow.load()) return e;
    switch (e->response_type & 0x7f) {
        case XCB_KEY_RELEASE: {
            const auto* key = reinterpret_cast<const xcb_key_release_event_t*>(e);
            gReleaseTime = key->time;
            gReleaseCode = key->detail;
            break;
        }
        case XCB_KEY_PRESS: {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(e);
            if (key->time != gReleaseTime || key->detail != gReleaseCode) break;
            // The release is in the UI thread's queue already: it handles it now.
            if (auto* ui = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())) ui->wakeUp();
            std::this_thread::sleep_for(kHold);
            break;
        }
        default: break;
    }
    return e;
}

template <class Fn>
Fn Library(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void SlowKeyRepeatReading(bool slow) { gSlow.store(slow); }

}  // namespace care::desk::test

using ReadEvent = xcb_generic_event_t* (*)(xcb_connection_t*);

extern "C" xcb_generic_event_t* xcb_wait_for_event(xcb_connection_t* c) {
    static const auto library = care::desk::test::Library<ReadEvent>("xcb_wait_for_event");
    return care::desk::test::Read(library(c));
}

extern "C" xcb_generic_event_t* xcb_poll_for_queued_event(xcb_connection_t* c) {
    static const auto library = care::desk::test::Library<ReadEvent>("xcb_poll_for_queued_event");
    return care::desk::test::Read(library(c));
}
