/*
 * Reads and sets the row image index an element keeps for the drive lists.
 */
#include "desk/shell/drive_info_ex.h"

namespace care::desk {

int32_t RowImage(const _DRIVE_INFO_EX& element) { return element.rowImage; }

void SetRowImage(_DRIVE_INFO_EX& element, int32_t index) { element.rowImage = index; }

}  // namespace care::desk
