// Offscreen Qt for the tests of the user programs (the programs' own
// application object), and a message seam that records what it was asked
// to show.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QString>

#include <functional>
#include <ostream>
#include <vector>

#include "desk/shell/care_application.h"
#include "desk/shell/message_seam.h"
#include "desk/shell/string_table.h"
#include "resources/strings/builtin_strings.h"

// Texts in test messages as text, not as bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace care::desk::test {

inline void EnsureOffscreenApp() {
    if (QApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_desk";
    static char* argv[] = {name, nullptr};
    new CareApplication(argc, argv);
}

// Runs the event loop until `signal` of `sender` fires or `ms` pass; true
// when it fired.
template <class Sender, class Signal>
bool WaitForSignal(Sender* sender, Signal signal, int ms = 60000) {
    QEventLoop loop;
    bool fired = false;
    const auto c = QObject::connect(sender, signal, &loop, [&] {
        fired = true;
        loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return fired;
}

// Handles events until `done` holds or `ms` pass; true when it holds.
template <class Pred>
bool ProcessEventsUntil(Pred done, int ms = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Calls `seen` with each event the application delivers to an object
// (after the programs' own rules let it through), while it lives.
class EventWatch : public QObject {
public:
    explicit EventWatch(std::function<void(QObject*, QEvent*)> seen) : seen_(std::move(seen)) {
        qApp->installEventFilter(this);
    }
    ~EventWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        seen_(watched, event);
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> seen_;
};

inline StringTable BuiltInStrings() {
    StringTable t;
    t.Merge(resources::kCaredeskStrings);
    return t;
}

class RecordingSeam : public MessageSeam {
public:
    int Show(QWidget* parent, const QString& text, MessageIcon icon, MessageButtons buttons) override {
        shown.push_back(text);
        icons.push_back(icon);
        return showThrough ? showThrough->Show(parent, text, icon, buttons) : IDOK;
    }
    QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& filter) override {
        return showThrough ? showThrough->OpenFileName(parent, caption, folder, filter) : QString();
    }
    QString SaveFileName(QWidget* parent, const QString& caption, const QString& file,
                         const QString& filter) override {
        return showThrough ? showThrough->SaveFileName(parent, caption, file, filter) : QString();
    }
    QString FolderName(QWidget* parent, const QString& caption, const QString& folder) override {
        return showThrough ? showThrough->FolderName(parent, caption, folder) : QString();
    }
    void Clear() {
        shown.clear();
        icons.clear();
    }
    std::vector<QString> shown;        // texts in the order shown
    std::vector<MessageIcon> icons;    // their icons
    // When set, each message is also shown through it (real message boxes,
    // answered later) and its answer returned, and file dialogs are asked
    // through it (otherwise they are cancelled at once).
    MessageSeam* showThrough = nullptr;
};

}  // namespace care::desk::test
