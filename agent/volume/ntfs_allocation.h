// The NTFS reader of the free-space map: the $Bitmap file found through the
// master file table, its runs read in chunks.
#pragma once

#include "agent/volume/free_space_scan.h"

namespace care::host {

// See CFreeSpaceScan::Run for the codes.
int ScanNtfsAllocation(CFreeSpaceScan& scan, VolumeReader& reader);

}  // namespace care::host
