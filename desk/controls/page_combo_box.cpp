/*
 * Opens the list only when no modal window blocks this box.
 */
#include "desk/controls/page_combo_box.h"

#include "desk/shell/modal_block.h"

namespace care::desk {

void PageComboBox::showPopup() {
    if (!BlockedByModal(*this)) QComboBox::showPopup();
}

}  // namespace care::desk
