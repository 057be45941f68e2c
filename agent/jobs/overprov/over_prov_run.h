// One over-provisioning pass over one volume through the TRIM engine: the
// reservation file in place of the filler, its extents as ranges, TRIM of
// those ranges, and the record's hold on the file ended.
#pragma once

#include <cstdint>

#include "agent/jobs/overprov/over_prov_file.h"

namespace care::host {

// The engine's preparation (events, extents, ranges, sorting, 1011, 1003)
// with CreateOverProvFile making the file.
int PrepareOverProvTrim(CTrimJob& record, const _DEVICE_PARTITION& volume, platform::OsFile& held, bool allocate,
                        int32_t percent, int32_t options, TrimCallback callback, void* user);

// Prepares; unless option 2, sends the ranges; unless option 1, ends the
// record's hold (a release deletes the reservation, a failed allocation the
// file it made). A percentage outside 1-100 is refused with 255 before
// anything is made; releasing where no reservation exists is done at once.
// The first failure, else the send's result.
int RunOverProvision(CTrimJob& record, const _DEVICE_PARTITION& volume, platform::OsFile& held, int32_t percent,
                     bool allocate, TrimCallback callback, void* user, int32_t options);

}  // namespace care::host
