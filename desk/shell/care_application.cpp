#include "desk/shell/care_application.h"

#include <QAbstractButton>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPushButton>

#include <optional>

#include "desk/shell/assistive_gate.h"
#include "desk/shell/button_accessible.h"
#include "desk/shell/enter_key.h"
#include "desk/shell/key_event_as.h"
#include "desk/shell/tab_order.h"
#include "desk/shell/x11_keyboard.h"

namespace care::desk {

namespace {

// The button that `event` may click: a click comes from a released mouse
// button, a key (Space and Enter on release) or the timer of a queued click
// (an accessible press, a mnemonic).
QAbstractButton* ClickTarget(QObject* receiver, const QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Timer: break;
        default: return nullptr;
    }
    return qobject_cast<QAbstractButton*>(receiver);
}

// A modal window or a menu showing over the windows of the program.
bool OpensOverOthers(const QWidget& shown) {
    return shown.isWindow() && (shown.isModal() || shown.windowType() == Qt::Popup);
}

// A dialog of the programs, not one of Qt's standard ones (message boxes,
// file dialogs), which order their controls themselves. The programs'
// classes live in the care namespace.
bool OwnDialog(const QWidget& shown) {
    return shown.isWindow() && qobject_cast<const QDialog*>(&shown) &&
           QByteArray(shown.metaObject()->className()).startsWith("care::") && !KeepsOwnTabOrder(shown);
}

bool IsKey(const QEvent* event) {
    const QEvent::Type t = event->type();
    return t == QEvent::KeyPress || t == QEvent::KeyRelease || t == QEvent::ShortcutOverride;
}

// Enter on a push button, which has the focus as keys come to it: it
// presses that button, as on the desktop the dialogs were designed for,
// whether or not it is the default one (which Enter elsewhere presses).
bool EnterOnPushButton(const QObject* receiver, const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    return qobject_cast<const QPushButton*>(receiver) && IsEnterKey(*static_cast<const QKeyEvent*>(event));
}

}  // namespace

CareApplication::CareApplication(int& argc, char** argv) : QApplication(argc, argv) {
    InstallButtonAccessibility();
    new AssistiveGate(this);
    // Where the server cannot send repeats as bare presses, Qt's marks on
    // the release/press pairs it catches are all there is to go by.
    AskDetectableKeyRepeat(*this);
    connect(this, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // A key let go while another program had the keyboard ends its
        // stroke: X11 says which keys are down as the program gets the
        // keyboard back; elsewhere every stroke ends as it goes.
        if (state == Qt::ApplicationActive) {
            if (const auto down = KeysDownNow(*this)) strokes_.KeysDownNow(*down);
        } else if (!OnX11(*this)) {
            strokes_.EndAll();
        }
    });
}

bool CareApplication::notify(QObject* receiver, QEvent* event) {
    // Only widgets' events are looked at: they come on the UI thread.
    if (!receiver->isWidgetType()) return QApplication::notify(receiver, event);
    auto* widget = static_cast<QWidget*>(receiver);
    switch (event->type()) {
        case QEvent::Show:
            if (OwnDialog(*widget)) OrderTabsByPlace(*widget);
            if (OpensOverOthers(*widget)) {
                if (opener_ && opener_->focusPolicy() != Qt::NoFocus) {
                    // Qt gives no focus to a disabled widget: a button that
                    // disabled itself for its question takes it once it is
                    // enabled again.
                    if (opener_->isEnabled()) opener_->setFocus(Qt::OtherFocusReason);
                    else owed_ = opener_;
                }
                opener_ = nullptr;
                strokes_.WindowOpened();
            }
            break;
        case QEvent::EnabledChange:
            if (widget->isEnabled()) FocusComeBack(*widget);
            break;
        case QEvent::FocusIn:
            // The focus put elsewhere in the opener's window, by its page or
            // the user, is where it stays; the window's activation only
            // hands it back to where it was.
            if (owed_ && widget != owed_ && widget->window() == owed_->window() &&
                static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason)
                owed_ = nullptr;
            break;
        default: break;
    }
    if (IsKey(event)) return DeliverKey(receiver, *static_cast<QKeyEvent*>(event));
    return Deliver(receiver, event);
}

bool CareApplication::DeliverKey(QObject* receiver, QKeyEvent& key) {
    // Only what the window system sends is judged: events the programs or
    // Qt make from one (a shortcut check, Enter handed on as Space) belong
    // to its stroke already.
    std::optional<KeyEventAs> judged;
    if (key.spontaneous()) {
        const StrokeGate::Verdict verdict = strokes_.Judge(key);
        if (verdict == StrokeGate::Verdict::Drop) {
            // Accepted, so that no shortcut takes a stale stroke either.
            key.accept();
            return true;
        }
        // A press's repeat flag follows the physical key, never the one the
        // toolkit guessed; a release keeps its own.
        const bool repeat = verdict == StrokeGate::Verdict::Repeat;
        if (key.type() != QEvent::KeyRelease && key.isAutoRepeat() != repeat) judged.emplace(key).Repeat(repeat);
    }
    QKeyEvent& delivered = judged ? *judged : key;
    bool handled;
    if (EnterOnPushButton(receiver, &delivered)) {
        KeyEventAs space = AsSpace(delivered);
        handled = Deliver(receiver, &space);
        key.setAccepted(space.isAccepted());
    } else {
        handled = Deliver(receiver, &delivered);
        key.setAccepted(delivered.isAccepted());
    }
    // A shortcut fires once a stroke: Qt would look a repeat up with the
    // flag it guessed (none, with detectable key repeat) and set a mnemonic
    // off again. Taken, the check lets the repeat go to the focus widget as
    // a key press, where it is a repeat.
    if (key.spontaneous() && key.type() == QEvent::ShortcutOverride && delivered.isAutoRepeat()) key.accept();
    return handled;
}

bool CareApplication::Deliver(QObject* receiver, QEvent* event) {
    QAbstractButton* button = ClickTarget(receiver, event);
    if (!button) return QApplication::notify(receiver, event);
    // The click's handlers may run loops of their own before anything shows
    // (a download asked for first): the button stays the opener until its
    // event is handled. A click inside a window it opened has its own turn.
    const QPointer<QAbstractButton> outer = opener_;
    opener_ = button;
    const bool handled = QApplication::notify(receiver, event);
    opener_ = outer;
    // Its click handled, a button still disabled leaves the focus to its
    // page (focus_keeper.h).
    if (owed_ == button) owed_ = nullptr;
    return handled;
}

void CareApplication::FocusComeBack(QWidget& w) {
    const bool owed = &w == owed_;
    if (owed) owed_ = nullptr;
    // Qt gave the window's focus back to its focus widget as the window
    // became active again, but not while that was disabled: nothing has the
    // focus, and no key reaches the window.
    const bool kept = w.window()->focusWidget() == &w && w.window()->isActiveWindow() && !focusWidget();
    if ((owed || kept) && w.isVisible()) w.setFocus(Qt::OtherFocusReason);
}

}  // namespace care::desk
