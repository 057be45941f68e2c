// Offscreen Qt for the tests of the user programs, and a message seam that
// records what it was asked to show.
#pragma once

#include <QApplication>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

#include "desk/shell/message_seam.h"
#include "desk/shell/string_table.h"
#include "resources/strings/builtin_strings.h"

namespace care::desk::test {

inline void EnsureOffscreenApp() {
    if (QApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_desk";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Runs the event loop until `done` holds, looking every few milliseconds,
// or until `boundMs` passed; whether it holds.
inline bool RunEventsUntil(const std::function<bool()>& done, int boundMs = 60000) {
    if (done()) return true;
    QEventLoop loop;
    QTimer look, bound;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    look.start(5);
    bound.setSingleShot(true);
    bound.start(boundMs);
    loop.exec();
    return done();
}

inline StringTable BuiltInStrings() {
    StringTable t;
    t.Merge(resources::kCaredeskStrings);
    return t;
}

class RecordingSeam : public MessageSeam {
public:
    int Show(QWidget*, const QString& text, MessageIcon icon, MessageButtons) override {
        shown.push_back(text);
        icons.push_back(icon);
        return IDOK;
    }
    QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString FolderName(QWidget*, const QString&, const QString&) override { return {}; }
    void Clear() {
        shown.clear();
        icons.clear();
    }
    std::vector<QString> shown;        // texts in the order shown
    std::vector<MessageIcon> icons;    // their icons
};

}  // namespace care::desk::test
