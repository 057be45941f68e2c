// Restart of the machine through the login manager's D-Bus interface, as a
// desktop program asks for it (the manager checks the caller's rights).
#pragma once

#include <QDBusConnection>

namespace care::desk {

// Calls Reboot(false) on org.freedesktop.login1's manager on `bus`; true
// when the manager accepted it.
bool RebootThroughLogind(const QDBusConnection& bus = QDBusConnection::systemBus());

}  // namespace care::desk
