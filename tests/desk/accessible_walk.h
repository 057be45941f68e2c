// A walk of what assistive technology sees under a widget, for the tests
// that every widget a user can operate has a name.
#pragma once

#include <QAccessible>
#include <QWidget>

#include <string>
#include <vector>

namespace care::desk::test {

inline QAccessibleInterface* Accessible(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

// A widget as a screen reader names it, with its class: "nothing" for none.
inline std::string NameOf(const QWidget* w) {
    if (!w) return "nothing";
    return std::string(w->metaObject()->className()) + " '" +
           Accessible(const_cast<QWidget*>(w))->text(QAccessible::Name).toStdString() + "'";
}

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

// Whether `a` must have a name: a user operates it, or it shows a value a
// screen reader can only tell by naming it (a progress bar).
inline bool NeedsName(QAccessibleInterface* a) { return Interactive(a) || a->role() == QAccessible::ProgressBar; }

// A combo box is named only by a label linked to it (its buddy): its own
// name is the entry it shows.
inline bool Named(QAccessibleInterface* a) {
    if (a->role() == QAccessible::ComboBox) return !a->relations(QAccessible::Label).isEmpty();
    return !a->text(QAccessible::Name).trimmed().isEmpty();
}

// Where under `a` a visible widget that needs a name has none: its class and
// object name, one line each. Progress bars show only while their job runs:
// they are looked for under hidden widgets too.
inline void CollectUnnamed(QAccessibleInterface* a, std::vector<std::string>& unnamed, bool shown = true) {
    if (!a) return;
    QWidget* w = qobject_cast<QWidget*>(a->object());
    // Rows and cells of a list are named by their texts; the list itself is what is checked.
    if (!w) return;
    shown = shown && !a->state().invisible;
    if ((shown ? NeedsName(a) : a->role() == QAccessible::ProgressBar) && !Named(a))
        unnamed.push_back(std::string(w->metaObject()->className()) + " '" + w->objectName().toStdString() + "'");
    // A combo box's list is its own (Qt's popup).
    if (a->role() == QAccessible::ComboBox) return;
    for (int i = 0; i < a->childCount(); ++i) CollectUnnamed(a->child(i), unnamed, shown);
}

}  // namespace care::desk::test
