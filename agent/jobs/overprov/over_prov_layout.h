// The extended over-provisioning's layout map: the volume (not the disk)
// pictured in 700 cells by the TRIM layout's rule, from the volume's
// free-space map and the prepared ranges.
#pragma once

#include <cstdint>

#include "agent/jobs/maintenance_job.h"
#include "agent/jobs/trim/trim_job.h"

namespace care::host {

// Fills job.overProvLayout for `volume` from job.overProvScan and the
// record's ranges. With option 4 a block in use inside a range counts as
// reserved (2): the reservation file's own clusters. 0, or 2002 when
// cancelled.
int BuildOverProvExLayout(MaintenanceJob& job, const _DEVICE_PARTITION& volume, CTrimJob& record,
                          int32_t options);

}  // namespace care::host
