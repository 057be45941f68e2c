// Records through which the TRIM and over-provisioning jobs hand results to
// the query requests: the optimisation result table (request 7) and the
// layout maps (requests 4 and 29).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/ssd_request.h"

namespace care::host {

inline constexpr int kTrimResultEntries = 32;

#pragma pack(push, 1)
// Outcome of one listed volume.
struct _TRIM_RESULT_ENTRY {
    int32_t status;        // 10xx or 20xx, 0 before the volume was reached
    int32_t disk;
    int32_t letter;        // drive-letter index, 0 = A
};

struct _TRIM_RESULT {
    int32_t reserved;
    int32_t count;         // entries used, one per listed volume
    _TRIM_RESULT_ENTRY entries[kTrimResultEntries];
};
#pragma pack(pop)

static_assert(sizeof(_TRIM_RESULT_ENTRY) == 12);
static_assert(sizeof(_TRIM_RESULT) == 392);
static_assert(offsetof(_TRIM_RESULT, count) == 4);
static_assert(offsetof(_TRIM_RESULT, entries) == 8);

// A disk or volume pictured in kLayoutCells cells: 0 free, 1 in use, 2
// reserved (inside a prepared TRIM range, or the over-provisioning file).
// One spare byte as the maps have always been stored.
using LayoutMap = std::array<uint8_t, kLayoutCells + 1>;

}  // namespace care::host
