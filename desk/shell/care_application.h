// The Qt application object of caredesk and carenotifier (and of their
// tests): the rules of the keyboard, the focus and modal windows that hold
// for every window of the programs.
//
// - The focus comes back to the control that opened a dialog. Qt gives a
//   window's focus back to the widget that had it when a modal window or
//   menu over it closes. A button pressed without taking the focus never
//   had it: the press of an assistive technology (a queued click), or a
//   mouse click on a button that takes no focus from the mouse. So whatever
//   the kind of button and however it was pressed, a button whose click
//   shows a modal window or a menu takes its window's focus as that window
//   shows, and the focus is back on it when that window closes. A button
//   that disabled itself for the while takes it once it is enabled again
//   during its click, unless the focus was put elsewhere in its window.
// - A window's focus widget that is enabled again while its window is
//   active and nothing has the focus takes it: Qt gives a window's focus
//   back to its focus widget as the window becomes active (a modal window
//   over it closed), but not to a disabled one, and enabling it gives it
//   none. The screen reader hears of it as Qt tells of any focus.
// - Enter presses the focused push button (Qt's too, default or not) on its
//   release, as Space does, and a held Enter presses once (enter_key.h);
//   the skinned buttons do so themselves.
// - A key stroke is judged by the physical key, not by the toolkit's repeat
//   flag (stroke_gate.h, x11_keyboard.h): a held key is one stroke however
//   busy the program is, and no stroke under way when a modal window or
//   menu opens reaches it: only a key pressed while it shows answers it. A
//   stroke whose release went to another program ends when the program
//   gets the keyboard back.
// - A shortcut (a mnemonic) fires once a stroke, never on its repeats.
// - While a modal window stands over a window, nothing there answers an
//   assistive technology's action, value or text either (assistive_gate.h).
// - The Tab chain of every dialog of the programs follows its controls'
//   places (tab_order.h); Qt's standard dialogs keep their own.
#pragma once

#include <QApplication>
#include <QPointer>

#include "desk/shell/stroke_gate.h"

class QAbstractButton;
class QKeyEvent;

namespace care::desk {

class CareApplication : public QApplication {
public:
    CareApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    // Delivers a key event as its stroke allows (stroke_gate.h).
    bool DeliverKey(QObject* receiver, QKeyEvent& key);
    // Delivers `event`, with the button whose click it may be noted as the
    // opener while it is handled.
    bool Deliver(QObject* receiver, QEvent* event);
    // `w`, enabled again, takes the focus its window owes it (above).
    void FocusComeBack(QWidget& w);

    // The button whose click is being handled, until the first modal window
    // or menu shows.
    QPointer<QAbstractButton> opener_;
    // The opener that was disabled as its modal window showed, until it
    // takes the focus or its click is handled.
    QPointer<QAbstractButton> owed_;
    StrokeGate strokes_;
};

}  // namespace care::desk
