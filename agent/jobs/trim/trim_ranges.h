// Sector ranges of the TRIM engine: cutting a file extent into aligned
// pieces, and the DATA SET MANAGEMENT range entries that carry them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "agent/jobs/trim/trim_settings.h"

namespace care::host {

#pragma pack(push, 1)
struct _TRIM_FILE_EXTENT {
    uint64_t startLba;      // absolute sector of the disk
    uint64_t sectorCount;
};
#pragma pack(pop)
static_assert(sizeof(_TRIM_FILE_EXTENT) == 16);
static_assert(offsetof(_TRIM_FILE_EXTENT, sectorCount) == 8);

// A range entry holds a 16-bit count: pieces stay within it and, being a
// multiple of 8 sectors, keep the following pieces 4 KiB aligned.
inline constexpr uint64_t kMaxPieceSectors = 0xFFF8;

// Cuts `extent` into `ranges`: the start moved up to a multiple of 8
// sectors, pieces of at most MAX_RANGE and at least MIN_RANGE (in sectors
// of `bytesPerSector`); a shorter last piece is dropped. `cut` is asked
// after every piece; non-zero stops with 1002. 1000 otherwise.
int SplitTrimExtent(_TRIM_FILE_EXTENT extent, const TrimTuning& tuning, uint32_t bytesPerSector,
                    std::vector<_TRIM_FILE_EXTENT>& ranges, const std::function<int()>& cut);

// Ranges one command carries: ENTRY blocks of 64 entries.
inline std::size_t DsmRangesPerCommand(const TrimTuning& tuning) { return std::size_t{tuning.entry} * 64; }

// The payload of one command: 8 bytes per range (48-bit start LBA, 16-bit
// count, little-endian), zero-padded to whole 512-byte blocks.
std::vector<uint8_t> BuildDsmPayload(std::span<const _TRIM_FILE_EXTENT> ranges);

}  // namespace care::host
