// Enter presses a button as Space does: on the stroke's release, once.
//
// Qt's buttons press on Space's release but click on Enter's press, and
// again on each of its repeats; a held Enter then answers the question its
// first press opened. A button that answers Enter hands the stroke on as
// the same stroke of Space.
#pragma once

#include <QKeyEvent>

#include "desk/shell/key_event_as.h"

namespace care::desk {

// Enter or the keypad's Enter, with no modifier but the keypad's.
inline bool IsEnterKey(const QKeyEvent& e) {
    return (e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter) &&
           (e.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The same press or release (a repeat too) as one of Space.
inline KeyEventAs AsSpace(const QKeyEvent& e) {
    KeyEventAs space(e);
    space.Space();
    return space;
}

}  // namespace care::desk
