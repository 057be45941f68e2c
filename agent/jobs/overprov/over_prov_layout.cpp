/*
 * Builds the extended over-provisioning job's layout map: one volume, its free-space scan and the
 * one engine record go to the TRIM layout builder, which polls the job's cancel flag.
 */
#include "agent/jobs/overprov/over_prov_layout.h"

#include "agent/jobs/overprov/over_prov_file.h"
#include "agent/jobs/trim/trim_layout.h"

namespace care::host {

int BuildOverProvExLayout(MaintenanceJob& job, const _DEVICE_PARTITION& volume, CTrimJob& record,
                          int32_t options) {
    // Each of the three lists holds exactly one entry, so the builder pictures this single volume
    // alone.
    CTrimJob* const engines[] = {&record};
    const TrimLayoutSource source{{&volume, 1}, {&job.overProvScan, 1}, engines,
                                  (options & kOverProvExisting) != 0};
    return BuildTrimLayout(job.overProvLayout, volume.volume.firstSector, volume.volume.sectorCount, source,
                           [&job] { return job.CancelFlag() != 0; });
}

}  // namespace care::host
