// A walk of what assistive technology sees under a widget, for the tests
// that every widget a user can operate has a name.
#pragma once

#include <QAccessible>
#include <QWidget>

#include <string>
#include <vector>

namespace care::desk::test {

inline QAccessibleInterface* Accessible(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

// Whether a user can operate what `a` stands for: it takes the focus or
// offers an action of its own.
inline bool Interactive(QAccessibleInterface* a) {
    if (a->state().focusable) return true;
    QAccessibleActionInterface* actions = a->actionInterface();
    if (!actions) return false;
    for (const QString& name : actions->actionNames())
        if (name != QAccessibleActionInterface::setFocusAction()) return true;
    return false;
}

// Where under `a` a visible, operable widget has no name: its class and
// object name, one line each.
inline void CollectUnnamed(QAccessibleInterface* a, std::vector<std::string>& unnamed) {
    if (!a || a->state().invisible) return;
    QWidget* w = qobject_cast<QWidget*>(a->object());
    // Rows and cells of a list are named by their texts; the list itself is what is checked.
    if (!w) return;
    if (Interactive(a) && a->text(QAccessible::Name).trimmed().isEmpty())
        unnamed.push_back(std::string(w->metaObject()->className()) + " '" + w->objectName().toStdString() + "'");
    for (int i = 0; i < a->childCount(); ++i) CollectUnnamed(a->child(i), unnamed);
}

}  // namespace care::desk::test
