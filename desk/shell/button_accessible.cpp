/*
 * Gives Qt's push buttons, radio buttons and check boxes an accessible interface of their own,
 * picked by a factory that Qt asks about each object; tool buttons and push buttons with a menu
 * get nothing from it and are left to Qt's interface. The interface reads the button's properties
 * on each call, so its name, state and actions follow the widget as it changes. Its press and
 * toggle actions go through the same click or toggle that a user's input makes.
 */
#include "desk/shell/button_accessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <mutex>

#include "desk/shell/accessible_text.h"

namespace care::desk {

namespace {

class ButtonAccessible : public QAccessibleWidget {
public:
    ButtonAccessible(QAbstractButton* b, QAccessible::Role role) : QAccessibleWidget(b, role) {}

    QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
    // Radio buttons and check boxes toggle; push buttons are pressed, a
    // checkable one too (it marks what it opened).
    bool Toggles() const { return role() == QAccessible::RadioButton || role() == QAccessible::CheckBox; }

    // The name falls back in order: the accessible name, then the label text passed through
    // NameFromLabelText, then the tooltip.
    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name:
                if (!Button()->accessibleName().isEmpty()) return Button()->accessibleName();
                if (!Button()->text().isEmpty()) return NameFromLabelText(Button()->text());
                // A picture-only button is named by the tip a sighted user reads.
                return Button()->toolTip();
            case QAccessible::Accelerator: return Mnemonic();
            default: return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // Pressed mirrors isDown, so it is set only while the button is held down.
        s.pressed = Button()->isDown();
        if (Button()->isCheckable()) {
            s.checkable = true;
            s.checked = Button()->isChecked();
        }
        if (const auto* box = qobject_cast<const QCheckBox*>(Button()))
            s.checkStateMixed = box->checkState() == Qt::PartiallyChecked;
        if (const auto* push = qobject_cast<const QPushButton*>(Button())) s.defaultButton = push->isDefault();
        return s;
    }

    QStringList actionNames() const override {
        QStringList names;
        // A disabled button lists only the base actions. An enabled one lists its press or toggle
        // first, which makes that its default action.
        if (widget()->isEnabled()) names << (Toggles() ? toggleAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == pressAction() || action == toggleAction()) {
            // The enabled check is repeated because a client may call an action by name without
            // reading the list first.
            if (!widget()->isEnabled()) return;
            // The press a user makes: for a function button, the page opens
            // (or the press is refused) exactly as on a click. The click is
            // queued, as Qt's own buttons queue theirs.
            if (action == toggleAction() && Toggles()) Button()->toggle();
            else Button()->animateClick();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override {
        if ((action == pressAction() || action == toggleAction()) && !Mnemonic().isEmpty()) return {Mnemonic()};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    QString Mnemonic() const {
        QKeySequence key = Button()->shortcut();
        // With no shortcut of its own, the key comes from the text's mnemonic, e.g. "&Save" gives
        // Alt+S. An empty sequence gives an empty string, so no key binding is listed.
        if (key.isEmpty()) key = QKeySequence::mnemonic(Button()->text());
        return key.toString(QKeySequence::NativeText);
    }
};

QAccessibleInterface* ButtonFactory(const QString&, QObject* object) {
    auto* button = qobject_cast<QAbstractButton*>(object);
    // Returning null leaves the object to Qt's other factories.
    if (!button || qobject_cast<QToolButton*>(button)) return nullptr;
    if (const auto* push = qobject_cast<QPushButton*>(button); push && push->menu()) return nullptr;
    QAccessible::Role role = QAccessible::Button;
    if (qobject_cast<QRadioButton*>(button)) role = QAccessible::RadioButton;
    else if (qobject_cast<QCheckBox*>(button)) role = QAccessible::CheckBox;
    return new ButtonAccessible(button, role);
}

}  // namespace

void InstallButtonAccessibility() {
    static std::once_flag once;
    // call_once keeps the factory from being installed a second time.
    std::call_once(once, [] { QAccessible::installFactory(ButtonFactory); });
}

}  // namespace care::desk
