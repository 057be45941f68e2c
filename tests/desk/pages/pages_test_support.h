// Helpers of the pages' tests: waiting for a condition while the event
// loop runs (timers, queued signals), and a message seam with scripted
// answers.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <chrono>
#include <deque>
#include <functional>

#include "desk/desk_test_app.h"

namespace care::desk::test {

// Runs the event loop until `pred` holds or `bound` passes.
inline bool SpinUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    QDeadlineTimer deadline(bound);
    while (!pred()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Records what it shows; answers questions from `answers` (Yes when none
// is left), offers `saveNames` in turn to the save dialog, and runs
// `onShow` inside each box as a modal loop would.
class ScriptedSeam : public RecordingSeam {
public:
    int Show(QWidget* parent, const QString& text, MessageIcon icon, MessageButtons buttons) override {
        RecordingSeam::Show(parent, text, icon, buttons);
        if (onShow) onShow(text);
        if (buttons != MessageButtons::YesNo) return IDOK;
        if (answers.empty()) return IDYES;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString& filter) override {
        lastFilter = filter;
        if (saveNames.empty()) return {};
        const QString n = saveNames.front();
        saveNames.pop_front();
        return n;
    }
    std::deque<int> answers;
    std::deque<QString> saveNames;
    QString lastFilter;
    std::function<void(const QString&)> onShow;
};

}  // namespace care::desk::test
