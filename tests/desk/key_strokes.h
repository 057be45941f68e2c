// Key strokes as the desktop delivers them: through Qt's own entry for the
// window system's key events (shortcuts first, then the focus widget of the
// window), to the window the window manager made active (the topmost modal
// window while one shows), with the repeats of a held key.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <vector>

// QtGui's entry for a key event of the window system, as its test library
// uses it (exported, not declared in a public header).
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text, bool autorep, ushort count);

namespace care::desk::test {

// The window keys go to: the topmost modal window while one shows, else
// `main`; made active as the window manager makes a window that opens.
inline QWindow* KeyWindow(QWidget& main) {
    QWidget* top = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &main;
    if (!top->isActiveWindow()) QApplication::setActiveWindow(top);
    return top->windowHandle();
}

inline void SendKey(QWidget& main, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool repeat) {
    const QString text = key == Qt::Key_Space                                ? QStringLiteral(" ")
                         : key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\r")
                                                                             : QString();
    qt_handleKeyEvent(KeyWindow(main), type, key, modifiers, text, repeat, 1);
}

// A key held down for a while: its press, `repeats` repeats as X11 gives
// them (a repeated release and a repeated press each), its release. Each
// event goes out on a turn of its own of whatever event loop runs, so the
// events after one that opened a modal window go to that window, as they
// would from the desktop. `during` steps run between the events (after
// repeat `at`); `afterLast` runs on the turn after the release was sent,
// inside any window the release opened.
class HeldKey {
public:
    struct During {
        int at;
        std::function<void()> run;
    };

    HeldKey(QWidget& main, int key, int repeats, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
        : main_(main), key_(key), modifiers_(modifiers) {
        steps_.push_back([this] { SendKey(main_, QEvent::KeyPress, key_, modifiers_, false); });
        for (int i = 0; i < repeats; ++i) {
            steps_.push_back([this] { SendKey(main_, QEvent::KeyRelease, key_, modifiers_, true); });
            steps_.push_back([this] { SendKey(main_, QEvent::KeyPress, key_, modifiers_, true); });
        }
        steps_.push_back([this] { SendKey(main_, QEvent::KeyRelease, key_, modifiers_, false); });
    }

    // Runs `run` after the press and the first `after` repeats.
    void Insert(int after, std::function<void()> run) {
        steps_.insert(steps_.begin() + 1 + 2 * after, std::move(run));
    }

    // Holds the key; returns once every event was sent and `afterLast` ran.
    void Hold(std::function<void()> afterLast) {
        afterLast_ = std::move(afterLast);
        done_ = false;
        Next(0);
        while (!done_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

private:
    void Next(std::size_t i) {
        QTimer::singleShot(0, [this, i] {
            if (i + 1 == steps_.size()) {
                QTimer::singleShot(0, [this] {
                    afterLast_();
                    done_ = true;
                });
            } else {
                Next(i + 1);
            }
            steps_[i]();
        });
    }

    QWidget& main_;
    int key_;
    Qt::KeyboardModifiers modifiers_;
    std::vector<std::function<void()>> steps_;
    std::function<void()> afterLast_;
    bool done_ = false;
};

}  // namespace care::desk::test
