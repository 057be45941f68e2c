// The FAT12/16/32 reader of the free-space map.
#pragma once

#include "agent/volume/free_space_scan.h"

namespace care::host {

// Reads the boot sector and the first FAT through `reader` into the scan's
// map; see CFreeSpaceScan::Run for the codes.
int ScanFatAllocation(CFreeSpaceScan& scan, VolumeReader& reader);

}  // namespace care::host
