#include "desk/shell/stroke_gate.h"

namespace care::desk {

namespace {

// A physical key: its scan code where the window system gives one (the
// key code of a press and its release may differ with the modifiers; on
// X11 the scan code is the server's key code), else its key code.
constexpr uint64_t kScanCode = uint64_t{1} << 32;

uint64_t KeyOf(const QKeyEvent& e) {
    return e.nativeScanCode() ? kScanCode | e.nativeScanCode() : static_cast<uint32_t>(e.key());
}

}  // namespace

StrokeGate::Verdict StrokeGate::JudgePress(uint64_t key) {
    if (down_.contains(key)) return stale_.contains(key) ? Verdict::Drop : Verdict::Repeat;
    // A new stroke of the key, whatever came before.
    stale_.erase(key);
    down_.insert(key);
    return Verdict::Fresh;
}

StrokeGate::Verdict StrokeGate::Judge(const QKeyEvent& e) {
    const uint64_t key = KeyOf(e);
    switch (e.type()) {
        case QEvent::ShortcutOverride: {
            const Verdict v = JudgePress(key);
            check_ = Check{key, e.timestamp(), v};
            return v;
        }
        case QEvent::KeyPress: {
            // The press that follows its own shortcut check is the same
            // event of the stroke; a shortcut that fired takes the press,
            // and the next press is the key's next event.
            if (check_ && check_->key == key && check_->time == e.timestamp()) {
                const Verdict v = check_->verdict;
                check_.reset();
                return v;
            }
            check_.reset();
            return JudgePress(key);
        }
        case QEvent::KeyRelease:
            check_.reset();
            if (e.isAutoRepeat()) return stale_.contains(key) ? Verdict::Drop : Verdict::Repeat;
            down_.erase(key);
            return stale_.erase(key) ? Verdict::Drop : Verdict::Fresh;
        default: return Verdict::Fresh;
    }
}

void StrokeGate::KeysDownNow(const std::bitset<256>& down) {
    const auto up = [&](uint64_t key) {
        const uint64_t code = key & ~kScanCode;
        return (key & kScanCode) && code < down.size() && !down.test(code);
    };
    std::erase_if(down_, up);
    std::erase_if(stale_, up);
    check_.reset();
}

}  // namespace care::desk
