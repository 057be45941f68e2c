// Judges each key event of the window system by the physical key: which
// stroke it belongs to, and whether that stroke may still act.
//
// A stroke is a key going down, staying down a while (its repeats) and
// going up. It starts with the first event of the key (a shortcut check or
// a press) while the key is not down, and ends with the key's real
// release; every press in between is a repeat, whatever flag the toolkit
// set (with detectable key repeat, X11 sends repeats as bare presses; see
// x11_keyboard.h). A release the toolkit marks as a repeat's (its own
// repeats on Wayland, a release/press pair it caught on X11) leaves the
// key down.
//
// Without a gate, the repeats of the stroke that opened a question (or of
// any key held when a message popped up) land in that window and press
// its default button before the user has read it. When a modal window or
// a menu opens, the strokes under way become stale: their repeats and
// their release reach nothing. A fresh press of the key is a new stroke
// and goes through.
#pragma once

#include <QKeyEvent>

#include <bitset>
#include <cstdint>
#include <optional>
#include <set>

namespace care::desk {

class StrokeGate {
public:
    enum class Verdict {
        Drop,     // of a stale stroke: reaches nothing
        Fresh,    // the first event of a stroke, or its real release
        Repeat,   // a repeat of a live stroke
    };

    // A key event of the window system about to be delivered: a shortcut
    // check, a press (of the same stroke as the check just before it, when
    // there was one) or a release.
    Verdict Judge(const QKeyEvent& e);

    // A modal window or a menu opened: the strokes under way are stale.
    void WindowOpened() { stale_.insert(down_.begin(), down_.end()); }

    // The program got the keyboard back, and the window system says which
    // key codes are down now: a stroke whose key went up meanwhile (its
    // release went to another program) has ended.
    void KeysDownNow(const std::bitset<256>& down);

    // The program lost the keyboard where the window system cannot say
    // which keys are down: the strokes under way end, as their releases go
    // elsewhere.
    void EndAll() {
        down_.clear();
        stale_.clear();
        check_.reset();
    }

private:
    // The shortcut check whose press may follow: the press carries the
    // same key and time.
    struct Check {
        uint64_t key;
        quint64 time;
        Verdict verdict;
    };

    Verdict JudgePress(uint64_t key);

    std::set<uint64_t> down_, stale_;
    std::optional<Check> check_;
};

}  // namespace care::desk
