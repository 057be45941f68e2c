// The one door through which a screen reader reaches the programs' widgets,
// kept shut to the windows a modal window stands over.
//
// On Linux assistive technology reaches a Qt program only through Qt's
// bridge to the accessibility bus: D-Bus calls to the one object Qt serves
// every accessible object under (its own path below that one). Qt keeps the
// mouse and the keyboard from a window that a modal window blocks, but not
// these calls: a press, a toggle, a focus, a new value, a typed text or a
// chosen row would reach any widget of it. So once the bridge serves its
// object, the gate takes its place and hands every call on to it, except a
// call that may change something (anything not known only to read) on a
// widget whose window is blocked (modal_block.h), or on a part of such a
// widget (a row of its list): that call is answered with an error and
// nothing happens. What only reads still answers, so the window behind a
// dialog can still be read. One rule for every widget, Qt's and the
// programs' alike.
#pragma once

#include <QAccessible>
#include <QObject>

#include <memory>

namespace care::desk {

class AssistiveGate : public QObject, public QAccessible::ActivationObserver {
public:
    // Made by the programs' application object (its child): it watches for
    // the bridge from then on. Until assistive technology turns up it
    // touches no bus.
    explicit AssistiveGate(QObject* parent);
    ~AssistiveGate() override;

    void accessibilityActiveChanged(bool active) override;

private:
    class Door;

    // Puts the door in front of the object the bridge serves now, if it
    // is not there already.
    void Place();

    std::unique_ptr<Door> door_;
};

}  // namespace care::desk
