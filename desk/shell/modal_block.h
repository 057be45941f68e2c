// Whether a modal window stands over a widget's window: nothing of that
// window may then be operated, and the focus there is the one its opener
// gets back when the modal window closes. Qt keeps the mouse and the
// keyboard from such a window; the programs' own code asks this.
#pragma once

class QWidget;

namespace care::desk {

bool BlockedByModal(const QWidget& w);

}  // namespace care::desk
