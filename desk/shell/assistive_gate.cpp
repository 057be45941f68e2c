#include "desk/shell/assistive_gate.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QWidget>

#include "desk/shell/modal_block.h"

namespace care::desk {

namespace {

// Qt's bridge names its connection to the accessibility bus so, and serves
// every accessible object at a path below this one: the application at
// ".../root", any other object at ".../<its QAccessible::Id>".
const QString kBridgeConnection = QStringLiteral("a11y");
const QString kObjectsPath = QStringLiteral("/org/a11y/atspi/accessible");

// Whether `call` only reads: what a screen reader asks to learn what is
// shown (names, states, texts, values, actions and their names, rows, the
// tree) answers by members named Get*, Is* and Contains, and through the
// properties' Get and GetAll. Everything else may change something.
bool OnlyReads(const QDBusMessage& call) {
    const QString member = call.member();
    const QString interface = call.interface();
    if (interface == QLatin1String("org.freedesktop.DBus.Properties"))
        return member == QLatin1String("Get") || member == QLatin1String("GetAll");
    if (interface == QLatin1String("org.freedesktop.DBus.Introspectable") ||
        interface == QLatin1String("org.freedesktop.DBus.Peer"))
        return true;
    return member.startsWith(QLatin1String("Get")) || member.startsWith(QLatin1String("Is")) ||
           member == QLatin1String("Contains");
}

// The widget that the object at `path` is, or is a part of (a row or cell
// of a list); none for the application and for what is gone.
const QWidget* WidgetAt(const QString& path) {
    if (!path.startsWith(kObjectsPath + QLatin1Char('/'))) return nullptr;
    bool isId = false;
    const QAccessible::Id id = path.mid(kObjectsPath.size() + 1).toUInt(&isId);
    if (!isId) return nullptr;
    for (QAccessibleInterface* a = QAccessible::accessibleInterface(id); a && a->isValid(); a = a->parent())
        if (const auto* w = qobject_cast<const QWidget*>(a->object())) return w;
    return nullptr;
}

}  // namespace

class AssistiveGate::Door : public QDBusVirtualObject {
public:
    void Guard(QDBusVirtualObject* bridge) { bridge_ = bridge; }

    QString introspect(const QString& path) const override { return bridge_ ? bridge_->introspect(path) : QString(); }

    // Runs on the UI thread (the thread the door lives in), as the
    // bridge's own handler does.
    bool handleMessage(const QDBusMessage& call, const QDBusConnection& bus) override {
        if (!bridge_) return false;
        if (!OnlyReads(call)) {
            const QWidget* w = WidgetAt(call.path());
            if (w && BlockedByModal(*w)) {
                bus.send(call.createErrorReply(QDBusError::AccessDenied,
                                               QStringLiteral("A modal window stands over this object's window")));
                return true;
            }
        }
        return bridge_->handleMessage(call, bus);
    }

private:
    QPointer<QDBusVirtualObject> bridge_;
};

AssistiveGate::AssistiveGate(QObject* parent) : QObject(parent), door_(std::make_unique<Door>()) {
    QAccessible::installActivationObserver(this);
}

AssistiveGate::~AssistiveGate() { QAccessible::removeActivationObserver(this); }

void AssistiveGate::accessibilityActiveChanged(bool active) {
    // The bridge tells its observers first and serves its object after:
    // the door is placed on the next turn of the event loop. Turned off, the
    // door stays where it is: whatever still reaches the bridge passes it.
    if (active) QMetaObject::invokeMethod(this, &AssistiveGate::Place, Qt::QueuedConnection);
}

void AssistiveGate::Place() {
    QDBusConnection bus(kBridgeConnection);
    auto* served = qobject_cast<QDBusVirtualObject*>(bus.objectRegisteredAt(kObjectsPath));
    if (!served || served == door_.get()) return;
    bus.unregisterObject(kObjectsPath);
    door_->Guard(served);
    if (!bus.registerVirtualObject(kObjectsPath, door_.get(), QDBusConnection::SubPath))
        qWarning("Accessibility: the gate could not take the bridge's place; screen readers reach nothing");
}

}  // namespace care::desk
