// A screen reader on the accessibility bus: its own connection to the bus,
// and its calls to the application's objects there, made as a screen
// reader makes them. The application answers on its UI thread, so each
// call is sent on its way and the application's events are handled until
// the reply is in.
#pragma once

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantList>

#include <string>

namespace care::desk::test {

// AT-SPI's interfaces, as the calls name them.
inline const QString kAction = QStringLiteral("org.a11y.atspi.Action");
inline const QString kComponent = QStringLiteral("org.a11y.atspi.Component");
inline const QString kEditableText = QStringLiteral("org.a11y.atspi.EditableText");
inline const QString kTable = QStringLiteral("org.a11y.atspi.Table");
inline const QString kValue = QStringLiteral("org.a11y.atspi.Value");
inline const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

class ScreenReader {
public:
    explicit ScreenReader(const std::string& busAddress);
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // Connected, and the application is on the bus.
    bool Ready() const;

    // The reply of the application's object for `target` to `member` of
    // `interface` (an error message when it refused or did not answer).
    QDBusMessage Call(QAccessibleInterface* target, const QString& interface, const QString& member,
                      const QVariantList& args = {});
    // Does the action of `target` named `action` (as Qt names it), found
    // among the actions the object lists; an error message when it lists
    // none of that name.
    QDBusMessage DoAction(QAccessibleInterface* target, const QString& action);

private:
    QString name_;
    QDBusConnection bus_;
};

}  // namespace care::desk::test
