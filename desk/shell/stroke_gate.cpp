#include "desk/shell/stroke_gate.h"

namespace care::desk {

namespace {

// A physical key: its scan code where the window system gives one (the
// key code of a press and its release may differ with the modifiers),
// else its key code.
uint64_t KeyOf(const QKeyEvent& e) {
    return e.nativeScanCode() ? (uint64_t{1} << 32) | e.nativeScanCode() : static_cast<uint32_t>(e.key());
}

}  // namespace

bool StrokeGate::Pass(const QKeyEvent& e) {
    const uint64_t key = KeyOf(e);
    const bool repeat = e.isAutoRepeat();
    switch (e.type()) {
        case QEvent::KeyPress:
            if (repeat) return !stale_.contains(key);
            // A new stroke of the key, whatever came before.
            stale_.erase(key);
            down_.insert(key);
            return true;
        case QEvent::ShortcutOverride: return !(repeat && stale_.contains(key));
        case QEvent::KeyRelease:
            if (repeat) return !stale_.contains(key);
            down_.erase(key);
            return stale_.erase(key) == 0;
        default: return true;
    }
}

}  // namespace care::desk
