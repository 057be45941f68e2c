// The Qt application object of caredesk and carenotifier (and of their
// tests), which keeps the keyboard's focus on the control that opened a
// dialog.
//
// Qt gives a window's focus back to the widget that had it when a modal
// window or menu over it closes. A button pressed without taking the focus
// never had it: the press of an assistive technology (a queued click), or a
// mouse click on a button that takes no focus from the mouse. So whatever
// the kind of button and however it was pressed, a button whose click shows
// a modal window or a menu takes its window's focus as that window shows,
// and the focus is back on it when that window closes.
#pragma once

#include <QApplication>
#include <QPointer>

class QAbstractButton;

namespace care::desk {

class CareApplication : public QApplication {
public:
    CareApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    // The button whose click is being handled, until the first modal window
    // or menu shows.
    QPointer<QAbstractButton> opener_;
};

}  // namespace care::desk
