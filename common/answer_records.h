// Answer areas that the service fills in place in a request record and the
// client library copies out. Declared once here for both sides; the request
// records (request_records.h) carry them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace care {

#pragma pack(push, 1)

// Codes 14 and 15: outcome of the last over-provisioning job or scan, at
// offset 12.
struct _JOB_RESULT {
    int32_t status;
    int32_t disk;     // physical drive
    int32_t letter;   // drive-letter index of the volume, 0 = A
};

// Codes 16 (get) and 17 (set): the system configuration at offset 12.
struct _SSD_CONFIG {
    int32_t reserved0;   // get: as sent; set: ignored
    int32_t dipm;        // get: 1 when the stored value is non-zero; set: -1 leave, 0 off, else stored as is
    int32_t reserved2;   // get: -1
    int32_t reserved3;   // get: as sent
    int32_t prefetch;    // set: -1 leave, 0 off, else on
};

#pragma pack(pop)

static_assert(sizeof(_JOB_RESULT) == 12);
static_assert(offsetof(_JOB_RESULT, letter) == 8);
static_assert(sizeof(_SSD_CONFIG) == 20);
static_assert(offsetof(_SSD_CONFIG, dipm) == 4);
static_assert(offsetof(_SSD_CONFIG, reserved2) == 8);
static_assert(offsetof(_SSD_CONFIG, prefetch) == 16);

// "Leave unchanged" in a set request.
inline constexpr int32_t kConfigUnchanged = -1;

}  // namespace care
