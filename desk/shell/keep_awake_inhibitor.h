// Keeps the machine and the display awake while the user's long work runs
// (the Secure Erase): a logind "sleep:idle" block inhibitor on the system
// bus and the desktop's ScreenSaver inhibit on the session bus, both taken
// by Hold and given back by Release (or when the object goes). Either
// service may be missing; the other is still used.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include <cstdint>
#include <optional>

namespace care::desk {

class KeepAwakeInhibitor {
public:
    // `system` carries logind, `session` the ScreenSaver service: the real
    // buses in the program, a test's private bus in tests.
    KeepAwakeInhibitor(const QDBusConnection& system, const QDBusConnection& session, QString who);
    // On the machine's own buses.
    explicit KeepAwakeInhibitor(QString who);
    ~KeepAwakeInhibitor() { Release(); }
    KeepAwakeInhibitor(const KeepAwakeInhibitor&) = delete;
    KeepAwakeInhibitor& operator=(const KeepAwakeInhibitor&) = delete;

    // Takes both inhibitors for `why`; a second Hold keeps the first.
    void Hold(const QString& why);
    // Gives back what Hold took; nothing when nothing is held.
    void Release();

    bool HoldsSleep() const { return sleep_.isValid(); }
    bool HoldsScreenSaver() const { return cookie_.has_value(); }

private:
    QDBusConnection system_;
    QDBusConnection session_;
    QString who_;
    QDBusUnixFileDescriptor sleep_;
    std::optional<uint32_t> cookie_;
};

}  // namespace care::desk
