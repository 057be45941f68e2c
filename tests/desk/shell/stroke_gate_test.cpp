// The stroke gate as a table of key event sequences, each event with the
// verdict it must get: repeats told by the physical key whatever flag the
// toolkit set, a shortcut check and its press as one event, strokes under
// way when a window opens kept from it, and strokes whose release went to
// another program ended.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include <bitset>
#include <string>
#include <vector>

#include "desk/desk_test_app.h"
#include "desk/shell/stroke_gate.h"

namespace care::desk {
namespace {

using V = StrokeGate::Verdict;

// Used as native scan codes for QKeyEvent; only kSpace maps to Qt::Key_Space, and every other code
// maps to Qt::Key_Return.
constexpr quint32 kEnter = 36, kSpace = 65;

// One step: a key event of the window system with the verdict it must
// get, or something that happens to the program in between.
struct Step {
    // Override, Press and Release become key events judged by the gate; the other kinds call a
    // gate method and get no verdict.
    enum Kind { Override, Press, Release, WindowOpens, KeysUp, KeysDown, LosesKeyboard } kind;
    quint32 code = kEnter;
    quint64 time = 0;
    bool toolkitRepeat = false;   // the flag the toolkit set
    // Defaults to Fresh, so Happens steps carry a verdict the loop never checks.
    V verdict = V::Fresh;
};

Step Ev(Step::Kind kind, quint64 time, V verdict, bool toolkitRepeat = false, quint32 code = kEnter) {
    // The brace order follows the member order kind, code, time, toolkitRepeat, verdict;
    // reordering Step's fields would mix these values up.
    return {kind, code, time, toolkitRepeat, verdict};
}
// Sets only the kind; the other fields keep their defaults and the loop ignores them.
Step Happens(Step::Kind kind) { return {kind}; }

// Verdicts are compared as words, so a failure prints "drop" or "repeat" rather than a number.
std::string Name(V v) { return v == V::Drop ? "drop" : v == V::Fresh ? "fresh" : "repeat"; }

TEST(StrokeGate, JudgesEachEventByThePhysicalKey) {
    // Called before any QKeyEvent is built.
    test::EnsureOffscreenApp();
    using K = Step::Kind;
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"repeats as bare presses, as with detectable key repeat",
         {Ev(K::Press, 1, V::Fresh), Ev(K::Press, 2, V::Repeat), Ev(K::Press, 3, V::Repeat), Ev(K::Release, 4, V::Fresh),
          Ev(K::Press, 5, V::Fresh)}},
        {"release/press pairs the toolkit marked as repeats",
         {Ev(K::Press, 1, V::Fresh), Ev(K::Release, 2, V::Repeat, true), Ev(K::Press, 2, V::Repeat, true),
          Ev(K::Release, 3, V::Fresh)}},
        {"a press the toolkit marks as a repeat while the key is up starts a stroke",
         {Ev(K::Press, 1, V::Fresh, true), Ev(K::Release, 2, V::Fresh)}},
        {"the shortcut check and its press are one event; the next check is a repeat",
         {Ev(K::Override, 1, V::Fresh), Ev(K::Press, 1, V::Fresh), Ev(K::Override, 2, V::Repeat),
          Ev(K::Press, 2, V::Repeat), Ev(K::Release, 3, V::Fresh)}},
        {"a window opens while a key is down: its repeats and release reach nothing, a new press does",
         {Ev(K::Press, 1, V::Fresh), Happens(K::WindowOpens), Ev(K::Override, 2, V::Drop), Ev(K::Press, 2, V::Drop),
          Ev(K::Release, 3, V::Drop), Ev(K::Override, 4, V::Fresh), Ev(K::Press, 4, V::Fresh),
          Ev(K::Release, 5, V::Fresh)}},
        {"a stroke that begins as a shortcut (no press follows) is a stroke too",
         {Ev(K::Override, 1, V::Fresh), Happens(K::WindowOpens), Ev(K::Override, 2, V::Drop), Ev(K::Press, 2, V::Drop),
          Ev(K::Release, 3, V::Drop), Ev(K::Override, 4, V::Fresh)}},
        {"the toolkit's repeat release of a stale stroke reaches nothing either",
         {Ev(K::Press, 1, V::Fresh), Happens(K::WindowOpens), Ev(K::Release, 2, V::Drop, true),
          Ev(K::Press, 2, V::Drop, true), Ev(K::Release, 3, V::Drop)}},
        {"only the strokes under way go stale",
         {Ev(K::Press, 1, V::Fresh), Ev(K::Release, 2, V::Fresh), Happens(K::WindowOpens), Ev(K::Press, 3, V::Fresh),
          Ev(K::Press, 4, V::Fresh, false, kSpace), Ev(K::Press, 5, V::Repeat), Ev(K::Release, 6, V::Fresh)}},
        {"a release that went to another program: the key is up when the keyboard comes back",
         {Ev(K::Press, 1, V::Fresh), Ev(K::Press, 2, V::Repeat), Happens(K::KeysUp), Ev(K::Press, 3, V::Fresh),
          Ev(K::Release, 4, V::Fresh)}},
        {"a stale key still down when the keyboard comes back stays stale",
         {Ev(K::Press, 1, V::Fresh), Happens(K::WindowOpens), Happens(K::KeysDown), Ev(K::Press, 2, V::Drop),
          Happens(K::KeysUp), Ev(K::Press, 3, V::Fresh)}},
        {"where the window system cannot say which keys are down, losing the keyboard ends every stroke",
         {Ev(K::Press, 1, V::Fresh), Happens(K::WindowOpens), Happens(K::LosesKeyboard), Ev(K::Press, 2, V::Fresh)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new gate for each case, so no stroke carries over from the case before.
        StrokeGate gate;
        int n = 0;
        for (const Step& s : c.steps) {
            // Happenings are counted too, so "step n" is the step's position in its list.
            ++n;
            // A fresh, empty set each step: KeysUp reports no key down, while KeysDown sets only
            // kEnter and falls through to report it.
            std::bitset<256> down;
            switch (s.kind) {
                // continue skips Judge, since these steps carry no verdict.
                case K::WindowOpens: gate.WindowOpened(); continue;
                case K::KeysDown: down.set(kEnter); [[fallthrough]];
                case K::KeysUp: gate.KeysDownNow(down); continue;
                case K::LosesKeyboard: gate.EndAll(); continue;
                default: break;
            }
            const QEvent::Type type = s.kind == K::Override ? QEvent::ShortcutOverride
                                      : s.kind == K::Press  ? QEvent::KeyPress
                                                            : QEvent::KeyRelease;
            // s.code is the native scan code and the last argument is the toolkit's repeat flag.
            // The gate tells keys apart by this code, so in "only the strokes under way" Space at
            // time 4 is fresh and Enter at time 5 is a repeat.
            QKeyEvent e(type, s.code == kSpace ? Qt::Key_Space : Qt::Key_Return, Qt::NoModifier, s.code, 0, 0,
                        QString(), s.toolkitRepeat);
            // The timestamp is set separately from the constructor. A shortcut check and a press
            // with the same time, as 1 and 1 in the shortcut case, count as one event.
            e.setTimestamp(s.time);
            EXPECT_EQ(Name(gate.Judge(e)), Name(s.verdict)) << "step " << n;
        }
    }
}

}  // namespace
}  // namespace care::desk
