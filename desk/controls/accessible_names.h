// Names for assistive technology of widgets that have none of their own:
// they are named after what a sighted user reads, the label that names them.
// What the buttons say and do is desk/shell/button_accessible.h.
#pragma once

#include "desk/shell/accessible_text.h"

class QWidget;

namespace care::desk {

// Names every widget below `root` that a label is the buddy of, when it has
// no accessible name yet, after that label's text ("Select a &Drive :" gives
// "Select a Drive").
void NameWidgetsAfterTheirLabels(QWidget& root);

}  // namespace care::desk
