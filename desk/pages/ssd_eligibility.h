// The rule the optimizer and over-provisioning pages share for the drive
// they may work on.
#pragma once

#include <cstdint>

#include "desk/shell/drive_info_ex.h"

namespace care::desk {

// Row `row` of `drives` is a listed SSD, not failing, not security locked,
// with TRIM; and when its capabilities come from a list (listed drive or
// the maker's USB product), `allowedFlag` allows the page's function.
bool IsEligibleTrimSsd(const DriveArray& drives, int row, uint32_t allowedFlag);

}  // namespace care::desk
