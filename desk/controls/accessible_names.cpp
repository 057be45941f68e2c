#include "desk/controls/accessible_names.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QString>

#include <mutex>

#include "desk/controls/image_button.h"

namespace care::desk {

namespace {

class ImageButtonAccessible : public QAccessibleWidget {
public:
    explicit ImageButtonAccessible(CImageButton* b) : QAccessibleWidget(b, QAccessible::Button) {}

    CImageButton* Button() const { return static_cast<CImageButton*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            if (!Button()->accessibleName().isEmpty()) return Button()->accessibleName();
            if (!Button()->text().isEmpty()) return NameFromLabelText(Button()->text());
            // A picture-only button is named by the tip a sighted user reads.
            return Button()->toolTip();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = Button()->isDown();
        if (Button()->isCheckable()) {
            s.checkable = true;
            s.checked = Button()->isChecked();
        }
        return s;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        // The press a user makes: for a function button, the page opens
        // (or the press is refused) exactly as on a click. The click is
        // queued, as Qt's own buttons queue theirs, so the action returns at
        // once even when the click opens a modal window.
        if (action == pressAction()) {
            if (widget()->isEnabled()) Button()->animateClick();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction() && !Button()->shortcut().isEmpty())
            return {Button()->shortcut().toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(action);
    }
};

QAccessibleInterface* ImageButtonFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("care::desk::CImageButton") && object && object->isWidgetType())
        return new ImageButtonAccessible(static_cast<CImageButton*>(object));
    return nullptr;
}

}  // namespace

void InstallImageButtonAccessibility() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(ImageButtonFactory); });
}

QString NameFromLabelText(const QString& text) {
    QString name;
    name.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "&&" is a literal ampersand; a lone "&" marks the mnemonic.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        name += text[i];
    }
    name = name.trimmed();
    if (name.endsWith(QLatin1Char(':'))) name = name.chopped(1).trimmed();
    return name;
}

void NameWidgetsAfterTheirLabels(QWidget& root) {
    for (QLabel* label : root.findChildren<QLabel*>()) {
        QWidget* named = label->buddy();
        if (named && named->accessibleName().isEmpty()) named->setAccessibleName(NameFromLabelText(label->text()));
    }
}

}  // namespace care::desk
