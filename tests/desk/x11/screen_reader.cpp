#include "desk/x11/screen_reader.h"

#include <QDBusArgument>
#include <QDBusPendingCall>

#include <atomic>

#include "desk/desk_test_app.h"

namespace care::desk::test {

namespace {

QString NextName() {
    static std::atomic<int> count{0};
    return QStringLiteral("screen-reader-%1").arg(count++);
}

// Where the application serves the object of `target`: the path a screen
// reader learns from the tree it walks.
QString PathOf(QAccessibleInterface* target) {
    return QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(target));
}

}  // namespace

ScreenReader::ScreenReader(const std::string& busAddress)
    : name_(NextName()), bus_(QDBusConnection::connectToBus(QString::fromStdString(busAddress), name_)) {}

ScreenReader::~ScreenReader() { QDBusConnection::disconnectFromBus(name_); }

bool ScreenReader::Ready() const {
    return bus_.isConnected() && !QDBusConnection(QStringLiteral("a11y")).baseService().isEmpty();
}

QDBusMessage ScreenReader::Call(QAccessibleInterface* target, const QString& interface, const QString& member,
                                const QVariantList& args) {
    // The application by its unique name on the bus, as the registry hands
    // it to a screen reader.
    const QString application = QDBusConnection(QStringLiteral("a11y")).baseService();
    QDBusMessage call = QDBusMessage::createMethodCall(application, PathOf(target), interface, member);
    call.setArguments(args);
    const QDBusPendingCall pending = bus_.asyncCall(call);
    if (!ProcessEventsUntil([&] { return pending.isFinished(); }))
        return QDBusMessage::createError(QDBusError::Timeout, QStringLiteral("no reply"));
    return pending.reply();
}

QDBusMessage ScreenReader::DoAction(QAccessibleInterface* target, const QString& action) {
    // GetActions lists (name, description, key binding) for each index.
    const QDBusMessage actions = Call(target, kAction, QStringLiteral("GetActions"));
    if (actions.type() != QDBusMessage::ReplyMessage || actions.arguments().isEmpty()) return actions;
    const QDBusArgument list = actions.arguments().first().value<QDBusArgument>();
    int index = -1;
    list.beginArray();
    for (int i = 0; !list.atEnd(); ++i) {
        QString name, description, keys;
        list.beginStructure();
        list >> name >> description >> keys;
        list.endStructure();
        if (name == action && index < 0) index = i;
    }
    list.endArray();
    if (index < 0) return QDBusMessage::createError(QDBusError::InvalidArgs, QStringLiteral("no action ") + action);
    return Call(target, kAction, QStringLiteral("DoAction"), {index});
}

}  // namespace care::desk::test
