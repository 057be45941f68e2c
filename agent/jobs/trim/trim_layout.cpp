/*
 * Pictures a disk as a map of cells. Each 64-sector block is classed free, in use or inside a
 * prepared TRIM range, using the volumes' free-space scans and their engines' ranges. Blocks are
 * tallied per cell, and each cell takes the class with a strict majority. A cursor carries the
 * position in the current volume's sorted ranges from block to block, so ascending blocks walk
 * each list only once.
 */
#include "agent/jobs/trim/trim_layout.h"

#include <algorithm>
#include <array>

#include "common/result_codes.h"

namespace care::host {

int ClassifyDiskBlock(uint64_t blockStart, TrimLayoutCursor& cursor, const TrimLayoutSource& source) {
    int found = -1;
    for (std::size_t i = 0; i < source.volumes.size(); ++i) {
        const _DRIVE_VOLUME& v = source.volumes[i].volume;
        // Written as a difference so that firstSector plus sectorCount cannot overflow.
        if (blockStart >= v.firstSector && blockStart - v.firstSector < v.sectorCount) {
            found = static_cast<int>(i);
            break;
        }
    }
    if (found < 0) return 1;
    if (found != cursor.volume) {
        cursor.volume = found;
        cursor.range = 0;
    }
    const auto i = static_cast<std::size_t>(found);
    const bool used = i < source.scans.size() && IsSectorAllocated(source.scans[i], blockStart);
    if (used && !source.reservedOverUsed) return 1;
    const int outside = used ? 1 : 0;
    if (i >= source.engines.size() || source.engines[i] == nullptr) return outside;
    const auto& ranges = source.engines[i]->ranges;
    // Ranges ending before this block are passed for good; this holds only because blocks arrive
    // ascending and ranges are sorted.
    for (; cursor.range < ranges.size(); ++cursor.range) {
        const auto& r = ranges[cursor.range];
        if (r.startLba > blockStart) return outside;
        if (blockStart - r.startLba < r.sectorCount) return 2;
    }
    return outside;
}

int BuildTrimLayout(LayoutMap& map, uint64_t diskSectors, const TrimLayoutSource& source,
                    const std::function<bool()>& cancelled) {
    return BuildTrimLayout(map, 0, diskSectors, source, cancelled);
}

int BuildTrimLayout(LayoutMap& map, uint64_t firstSector, uint64_t sectors, const TrimLayoutSource& source,
                    const std::function<bool()>& cancelled) {
    map.fill(1);
    if (sectors == 0) return 0;
    std::array<std::array<int32_t, kLayoutCells>, 3> counts{};
    TrimLayoutCursor cursor;
    for (uint64_t offset = 0; offset < sectors; offset += 64) {
        // Cell = cells / sectors × offset, clamped to the last cell: 700 cells over 7,000 sectors
        // put offset 640 in cell 64.
        const auto cell = std::min<std::size_t>(
            static_cast<std::size_t>(static_cast<double>(kLayoutCells) / static_cast<double>(sectors) *
                                     static_cast<double>(offset)),
            kLayoutCells - 1);
        const int cls = ClassifyDiskBlock(firstSector + offset, cursor, source);
        ++counts[static_cast<std::size_t>(cls)][cell];
    }
    std::fill(map.begin(), map.end(), 0);
    for (std::size_t c = 0; c < kLayoutCells; ++c) {
        if (cancelled && cancelled()) return result::kJobCancelled;
        const int32_t a = counts[0][c], b = counts[1][c], d = counts[2][c];
        // A class needs more blocks than both others; a tie or an empty cell gives 0.
        map[c] = b > a && b > d ? 1 : d > a && d > b ? 2 : 0;
    }
    return 0;
}

}  // namespace care::host
