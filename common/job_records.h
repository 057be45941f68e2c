// Records through which the jobs hand their state and results to the query
// requests: the job status (request 1), the optimisation result table
// (request 7), the result triples (requests 14 and 15) and the layout maps
// (requests 4 and 29); the job states and task-log function numbers. Wire
// records shared by the service and the user programs' pages; they keep the
// service's namespace, the one their users name them by.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/answer_records.h"
#include "common/result_codes.h"
#include "common/ssd_request.h"

namespace care::host {

inline constexpr int kTrimResultEntries = 32;

// Job states of _TRIM_STATUS.
enum JobState : int32_t {
    kJobIdle = 0,
    kJobTrimAnalysis = 1,      // free-space scan of the volumes
    kJobTrimPreparing = 2,     // filler file, extents, ranges
    kJobTrimSending = 3,
    kJobOverProvRelease = 4,
    kJobOverProvAllocate = 5,
    kJobScanShort = 6,
    kJobScanExtended = 7,
    kJobOverProvAnalysis = 8,
};

// Task-log function numbers of the jobs.
enum JobFunction : int32_t {
    kLogTrim = 0,
    kLogScanShort = 1,
    kLogScanFull = 2,
    kLogOverProvAllocate = 3,
    kLogOverProvRelease = 4,
    kLogEraseNormal = 5,
    kLogEraseEnhanced = 6,
    kLogSanitizeBlock = 7,
    kLogSanitizeCrypto = 8,
};

// Codes of the optimisation family that the job frame and the free-space
// map give.
using result::kTrimCancelled;
using result::kTrimNotNtfs;
using result::kTrimOnBattery;

// A task-log letter that is a mask of letters rather than one index.
inline constexpr uint32_t kLetterMaskFlag = 0x40000000;

#pragma pack(push, 1)
// Job status answered by request 1 at offset 12.
struct _TRIM_STATUS {
    int32_t reserved;
    int32_t state;                 // JobState
    int32_t disk;                  // physical drive of the running or last job
    int32_t percent;               // of the current phase
    int32_t letter;                // drive-letter index of the volume worked on
    int32_t trimLayoutReady;       // 1 after a TRIM analysis kept its prepared volumes
    int32_t overProvLayoutReady;   // 1 while the extended over-provisioning map is valid
};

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

static_assert(sizeof(_TRIM_STATUS) == 28);
static_assert(offsetof(_TRIM_STATUS, state) == 4);
static_assert(offsetof(_TRIM_STATUS, percent) == 12);
static_assert(offsetof(_TRIM_STATUS, overProvLayoutReady) == 24);
static_assert(sizeof(_TRIM_RESULT_ENTRY) == 12);
static_assert(sizeof(_TRIM_RESULT) == 392);
static_assert(offsetof(_TRIM_RESULT, count) == 4);
static_assert(offsetof(_TRIM_RESULT, entries) == 8);

// A disk or volume pictured in kLayoutCells cells: 0 free, 1 in use, 2
// reserved (inside a prepared TRIM range, or the over-provisioning file).
// One spare byte as the maps have always been stored.
using LayoutMap = std::array<uint8_t, kLayoutCells + 1>;

}  // namespace care::host
