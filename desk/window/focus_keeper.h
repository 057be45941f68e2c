// Keeps the keyboard's focus in the window through a change of page.
//
// A change of page or sub-page hides what it leaves. Qt moves the focus off
// a widget it hides to the next one in the Tab chain, and off a widget whose
// parent it disables to none at all: either way a keyboard or screen reader
// user loses their place, and with no focus the next key goes nowhere. A
// keeper, made before such a change, notes the widget with the window's
// focus; once the change is done, Settle moves the focus to the button that
// made it when the change hid or disabled that widget.
#pragma once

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

}  // namespace care::desk
