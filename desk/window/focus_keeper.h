// Keeps the keyboard's focus on the page the user works on.
//
// A change of page or sub-page hides what it leaves, and a page disables or
// hides its own controls as its work goes on. Qt moves the focus off a
// widget it hides, or that it disables, to the next one of the window's
// Tab chain (a function button, a control of a hidden page), and off a
// widget whose parent it disables to none at all: either way a keyboard or
// screen reader user loses their place, the screen reader announces each
// widget the focus passes, and with no focus the next key goes nowhere.
//
// - A FocusKeeper, made before a change of page, notes the widget with the
//   window's focus; once the change is done, Settle moves the focus to the
//   button that made it when the change hid or disabled that widget.
// - A FocusGuard belongs to a page: when a control of the page that has the
//   focus is disabled or hidden, the focus stays on it, silently, until the
//   page has done what it was doing (and any question it asked on the way
//   is answered). Then, if the control did not come back, the focus goes to
//   the page's list, or else to the first control of the page that can take
//   it; never off the page. With none to take it, it stays on the control
//   until that comes back. A control that takes the place of the one lost
//   (Stop for Start) is given the focus by the page itself (FocusIfShown).
//   A control that comes back while nothing has the focus takes it again
//   (care_application.h).
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace care::desk {

class FocusKeeper {
public:
    explicit FocusKeeper(const QWidget& inWindow);

    // After the change: when the noted widget is hidden or disabled now, the
    // focus goes to `presser`, the button that made the change, or with none
    // to the first control of `page` that Tab reaches.
    void Settle(QWidget* presser, const QWidget* page) const;

private:
    QPointer<QWidget> had_;
    bool noted_;
};

class FocusGuard : public QObject {
public:
    explicit FocusGuard(QWidget& page);

    // From the page's focusNextPrevChild, through which Qt moves the focus
    // off a control it disables or hides (and Tab moves it on): true when a
    // control of the page lost the focus this way and the guard keeps it.
    bool Hold();

protected:
    // The held control coming back ends the hold at once: the next time it
    // disables itself it is held again.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The program waits for events again.
    void OnIdle();
    // Ends the hold, whatever became of the control.
    void Release();

    QWidget& page_;
    QPointer<QWidget> held_;
    QMetaObject::Connection idle_;
};

// Gives `w` the focus when a user can reach it: shown, enabled and not
// behind a modal window. A page's job follows its job while the page is
// hidden or a dialog of it is open, and must not pull the focus there.
void FocusIfShown(QWidget& w);

}  // namespace care::desk
