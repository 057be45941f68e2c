/*
 * Cuts file extents into 8-sector-aligned TRIM pieces and packs them into DATA SET MANAGEMENT
 * payloads.
 */
#include "agent/jobs/trim/trim_ranges.h"

#include <algorithm>

#include "common/result_codes.h"

namespace care::host {

int SplitTrimExtent(_TRIM_FILE_EXTENT extent, const TrimTuning& tuning, uint32_t bytesPerSector,
                    std::vector<_TRIM_FILE_EXTENT>& ranges, const std::function<int()>& cut) {
    if (bytesPerSector == 0) return result::kTrimDone;
    // With the defaults and 512-byte sectors, 16 MiB allows 32,768 sectors, under the 0xFFF8 cap,
    // and 4,096 bytes makes the minimum 8.
    const uint64_t maximum = std::min<uint64_t>(tuning.maxRange / bytesPerSector, kMaxPieceSectors);
    const uint64_t minimum = tuning.minRange / bytesPerSector;
    uint64_t start = extent.startLba;
    uint64_t count = extent.sectorCount;
    // Start 2051 has skew 3, so it moves to 2056 and the count loses 5; an extent of 5 sectors or
    // fewer gives nothing.
    if (const uint64_t skew = start % 8; skew != 0) {
        const uint64_t move = 8 - skew;
        if (count <= move) return result::kTrimDone;
        start += move;
        count -= move;
    }
    if (count == 0 || maximum == 0) return result::kTrimDone;
    for (;;) {
        // 70,000 sectors cut at 32,768 give 32,768, 32,768 and 4,464; pieces under the minimum are
        // skipped but still consumed.
        const uint64_t piece = std::min(count, maximum);
        if (piece >= minimum) ranges.push_back({start, piece});
        if (cut && cut() != 0) return result::kTrimCancelled;
        count -= piece;
        if (count == 0) return result::kTrimDone;
        start += piece;
    }
}

std::vector<uint8_t> BuildDsmPayload(std::span<const _TRIM_FILE_EXTENT> ranges) {
    // Rounded up to whole 512-byte blocks: 65 ranges (520 bytes) give 1,024, and no ranges still
    // give one zeroed block.
    const std::size_t bytes = (ranges.size() * 8 + 511) / 512 * 512;
    std::vector<uint8_t> out(std::max<std::size_t>(bytes, 512), 0);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        uint8_t* e = out.data() + i * 8;
        for (int b = 0; b < 6; ++b) e[b] = static_cast<uint8_t>(ranges[i].startLba >> (8 * b));
        e[6] = static_cast<uint8_t>(ranges[i].sectorCount);
        e[7] = static_cast<uint8_t>(ranges[i].sectorCount >> 8);
    }
    return out;
}

}  // namespace care::host
