#include "desk/shell/care_application.h"

#include <QAbstractButton>
#include <QEvent>

namespace care::desk {

namespace {

// The button that `event` may click: a click comes from a released mouse
// button, a key (Space on release, Enter on press) or the timer of a queued
// click (an accessible press, a mnemonic).
QAbstractButton* ClickTarget(QObject* receiver, const QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Timer: break;
        default: return nullptr;
    }
    // Widgets live on the UI thread only: a worker's events stop here.
    return receiver->isWidgetType() ? qobject_cast<QAbstractButton*>(receiver) : nullptr;
}

bool OpensOverItsOpener(QObject* receiver, const QEvent* event) {
    if (event->type() != QEvent::Show || !receiver->isWidgetType()) return false;
    const auto* shown = static_cast<const QWidget*>(receiver);
    return shown->isWindow() && (shown->isModal() || shown->windowType() == Qt::Popup);
}

}  // namespace

CareApplication::CareApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool CareApplication::notify(QObject* receiver, QEvent* event) {
    // The opener is looked at only for widgets' events, on the UI thread.
    if (OpensOverItsOpener(receiver, event) && opener_) {
        if (opener_->focusPolicy() != Qt::NoFocus) opener_->setFocus(Qt::OtherFocusReason);
        opener_ = nullptr;
    }
    QAbstractButton* button = ClickTarget(receiver, event);
    if (!button) return QApplication::notify(receiver, event);
    // The click's handlers may run loops of their own before anything shows
    // (a download asked for first): the button stays the opener until its
    // event is handled. A click inside a window it opened has its own turn.
    const QPointer<QAbstractButton> outer = opener_;
    opener_ = button;
    const bool handled = QApplication::notify(receiver, event);
    opener_ = outer;
    return handled;
}

}  // namespace care::desk
