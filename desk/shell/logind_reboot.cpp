/*
 * Asks logind to reboot with one blocking D-Bus call. A disconnected bus or an error reply gives
 * false; only a normal reply gives true.
 */
#include "desk/shell/logind_reboot.h"

#include <QDBusMessage>

namespace care::desk {

bool RebootThroughLogind(const QDBusConnection& bus) {
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Reboot"));
    call << false;   // not interactive: no authentication prompt
    return bus.call(call).type() == QDBusMessage::ReplyMessage;
}

}  // namespace care::desk
