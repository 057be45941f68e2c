/*
 * Takes and gives back two independent inhibitors with blocking D-Bus calls: logind's, held as the
 * returned file descriptor, and the ScreenSaver's, held as a cookie. Each is taken only when it is
 * not already held and its bus is connected. A failed or timed-out call leaves it unheld, so a
 * later Hold tries again.
 */
#include "desk/shell/keep_awake_inhibitor.h"

#include <QDBusMessage>
#include <QDBusReply>

namespace care::desk {

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
// A missing or hung service must not hold the window for long.
constexpr int kCallTimeoutMs = 2000;

}  // namespace

KeepAwakeInhibitor::KeepAwakeInhibitor(const QDBusConnection& system, const QDBusConnection& session, QString who)
    : system_(system), session_(session), who_(std::move(who)) {}

KeepAwakeInhibitor::KeepAwakeInhibitor(QString who)
    : KeepAwakeInhibitor(QDBusConnection::systemBus(), QDBusConnection::sessionBus(), std::move(who)) {}

void KeepAwakeInhibitor::Hold(const QString& why) {
    if (!sleep_.isValid() && system_.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kManager, QStringLiteral("Inhibit"));
        // Inhibit's arguments are, in order, what, who, why and mode.
        call << QStringLiteral("sleep:idle") << who_ << why << QStringLiteral("block");
        const QDBusReply<QDBusUnixFileDescriptor> reply = system_.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.isValid()) sleep_ = reply.value();
    }
    if (!cookie_ && session_.isConnected()) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kScreenSaver, QStringLiteral("Inhibit"));
        call << who_ << why;
        const QDBusReply<uint32_t> reply = session_.call(call, QDBus::Block, kCallTimeoutMs);
        // The cookie is the one value UnInhibit needs later.
        if (reply.isValid()) cookie_ = reply.value();
    }
}

void KeepAwakeInhibitor::Release() {
    // Closing our copy of the descriptor ends logind's inhibitor.
    sleep_ = QDBusUnixFileDescriptor();
    if (!cookie_) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kScreenSaver, QStringLiteral("UnInhibit"));
    call << *cookie_;
    // The cookie is dropped before the call, so a lost session bus or a failed UnInhibit still
    // leaves nothing held, and a second Release does nothing.
    cookie_.reset();
    if (session_.isConnected()) session_.call(call, QDBus::Block, kCallTimeoutMs);
}

}  // namespace care::desk
