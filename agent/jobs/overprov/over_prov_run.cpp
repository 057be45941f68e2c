#include "agent/jobs/overprov/over_prov_run.h"

#include "agent/jobs/overprov/reservation_record.h"
#include "common/result_codes.h"

namespace care::host {

namespace {

bool PercentValid(int32_t percent) { return percent >= 1 && percent <= 100; }

}  // namespace

int PrepareOverProvTrim(CTrimJob& record, const _DEVICE_PARTITION& volume, platform::OsFile& held, bool allocate,
                        int32_t percent, int32_t options, TrimCallback callback, void* user) {
    record.createFile = [&](const _DEVICE_PARTITION& v) {
        return CreateOverProvFile(record, v, held, allocate, percent, options);
    };
    const int rc = record.PrepareVolumeTrim(volume, callback, user);
    record.createFile = nullptr;
    return rc;
}

int RunOverProvision(CTrimJob& record, const _DEVICE_PARTITION& volume, platform::OsFile& held, int32_t percent,
                     bool allocate, TrimCallback callback, void* user, int32_t options) {
    if (allocate && !PercentValid(percent)) return result::kRefused;
    if (!allocate && !(options & kOverProvExisting) && !held.IsOpen() &&
        !NameTaken(ReservationPath(volume.volume.letterIndex)))
        return result::kTrimDone;   // nothing reserved, nothing to give back
    int rc = PrepareOverProvTrim(record, volume, held, allocate, percent, options, callback, user);
    if (Succeeded(rc) && !(options & kOverProvAnalysis)) rc = record.SendVolumeTrim(volume);
    if (!(options & kOverProvTempName)) {
        // A release removes the reservation whatever the TRIM gave; a failed
        // allocation removes what it made (an existing reservation it only
        // read, option 4, is never named by the record).
        const bool keep = allocate && Succeeded(rc);
        // A reservation removed by a release is forgotten.
        const bool removing = !allocate && !record.fillerFile.empty();
        const int dropped = ReleaseOverProvRecord(record, !keep);
        if (removing && Succeeded(dropped)) ForgetReservation(volume);
        if (Succeeded(rc) && !Succeeded(dropped)) rc = dropped;
    }
    return rc;
}

}  // namespace care::host
