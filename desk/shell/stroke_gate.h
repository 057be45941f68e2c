// Keeps a key stroke that began before a question opened from answering it.
//
// A key held down goes on repeating, and its release comes later: without
// a gate, the repeats of the stroke that opened a question (or of any key
// held when a message popped up) land in that window and press its default
// button before the user has read it. The gate notes which keys are down;
// when a modal window or a menu opens, the strokes under way are stale:
// their repeats and their release reach nothing. A fresh press of the same
// key is a new stroke and goes through.
#pragma once

#include <QKeyEvent>

#include <cstdint>
#include <set>

namespace care::desk {

class StrokeGate {
public:
    // A key event about to be delivered (a press, its shortcut check, a
    // release); false when it belongs to a stale stroke and is dropped.
    bool Pass(const QKeyEvent& e);
    // A modal window or a menu opened: the strokes under way are stale.
    void WindowOpened() { stale_.insert(down_.begin(), down_.end()); }

private:
    std::set<uint64_t> down_, stale_;
};

}  // namespace care::desk
