// Suspend of the machine as logind tells it: PrepareForSleep(true) before
// the machine sleeps, (false) after it woke. A delay inhibitor is held from
// start-up so the tray can cancel a running job first; it is let go once
// the tray has acted and taken again after the resume.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>

namespace care::notifier {

class SleepWatcher : public QObject {
    Q_OBJECT

public:
    // `beforeSleep` runs on PrepareForSleep(true), before the inhibitor is
    // released. `bus` is the system bus, or a test's private one.
    SleepWatcher(const QDBusConnection& bus, std::function<void()> beforeSleep, QObject* parent = nullptr);

    bool HoldsInhibitor() const { return inhibitor_.isValid(); }

private slots:
    void OnPrepareForSleep(bool start);

private:
    void TakeInhibitor();

    QDBusConnection bus_;
    std::function<void()> beforeSleep_;
    QDBusUnixFileDescriptor inhibitor_;
};

}  // namespace care::notifier
