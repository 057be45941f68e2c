#include "notifier/sleep_watcher.h"

#include <QDBusMessage>
#include <QDBusReply>

namespace care::notifier {

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

SleepWatcher::SleepWatcher(const QDBusConnection& bus, std::function<void()> beforeSleep, QObject* parent)
    : QObject(parent), bus_(bus), beforeSleep_(std::move(beforeSleep)) {
    bus_.connect(kLogin1, kLogin1Path, kManager, QStringLiteral("PrepareForSleep"), this,
                 SLOT(OnPrepareForSleep(bool)));
    TakeInhibitor();
}

void SleepWatcher::TakeInhibitor() {
    if (inhibitor_.isValid()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("carenotifier")
         << QStringLiteral("Cancel a running drive job before the machine sleeps") << QStringLiteral("delay");
    // Without logind (or its answer) the tray still cancels on the signal;
    // the machine just does not wait for it.
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus_.call(call);
    if (reply.isValid()) inhibitor_ = reply.value();
}

void SleepWatcher::OnPrepareForSleep(bool start) {
    if (!start) {
        TakeInhibitor();
        return;
    }
    if (beforeSleep_) beforeSleep_();
    inhibitor_ = QDBusUnixFileDescriptor();   // closes our copy: logind may go on
}

}  // namespace care::notifier
