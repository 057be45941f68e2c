// The TRIM layout map: the disk pictured in 700 cells, each the class most
// of its 64-sector blocks have: 0 free, 1 in use (or outside every listed
// volume), 2 inside a prepared TRIM range.
#pragma once

#include <cstdint>
#include <span>

#include "agent/volume/free_space_scan.h"
#include "common/job_records.h"
#include "agent/jobs/trim/trim_job.h"

namespace care::host {

// The listed volumes of the disk with their free-space maps and engines,
// index for index.
struct TrimLayoutSource {
    std::span<const _DEVICE_PARTITION> volumes;
    std::span<const CFreeSpaceScan> scans;
    std::span<CTrimJob* const> engines;
    // Over-provisioning's bit 4: a block in use inside a range counts as
    // reserved, so the reservation file's own clusters show as such.
    bool reservedOverUsed = false;
};

// Where the walk through one volume's ranges stands between two blocks.
struct TrimLayoutCursor {
    int volume = -1;
    std::size_t range = 0;
};

// Class of the block that starts at `blockStart` (only its first sector decides).
int ClassifyDiskBlock(uint64_t blockStart, TrimLayoutCursor& cursor, const TrimLayoutSource& source);

// Fills `map` for a disk of `diskSectors` sectors; `cancelled` is asked per
// cell. 0, or 2002 when cancelled (the rest of the map stays 0). A disk of
// no sectors leaves every cell 1.
int BuildTrimLayout(LayoutMap& map, uint64_t diskSectors, const TrimLayoutSource& source,
                    const std::function<bool()>& cancelled);
// The same over `sectors` sectors from `firstSector` (a volume instead of
// the whole disk).
int BuildTrimLayout(LayoutMap& map, uint64_t firstSector, uint64_t sectors, const TrimLayoutSource& source,
                    const std::function<bool()>& cancelled);

}  // namespace care::host
