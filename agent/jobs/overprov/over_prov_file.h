// The reservation file of over-provisioning: a file of a chosen share of a
// volume's free space, named by [App] SSDOverProv in the volume's root,
// whose clusters are TRIMmed and then kept from any other use. The service
// trusts nothing it finds at that name: only a regular file of its own with
// one name, opened without following links, is held or sized, and only the
// one it made and recorded (reservation_record.h) is TRIMmed again or removed.
#pragma once

#include <cstdint>
#include <filesystem>

#include "agent/command/volume_info.h"
#include "agent/jobs/trim/trim_job.h"
#include "platform/system/os_file.h"

namespace care::host {

// Option bits of the extended job (request 28).
enum OverProvOption : int32_t {
    kOverProvTempName = 1,      // created under a temporary name, renamed at the end
    kOverProvAnalysis = 2,      // prepare and draw the map only
    kOverProvExisting = 4,      // the ranges of the reservation the service holds
    kOverProvNoMap = 8,         // no free-space scan, no layout map
};

// The mount point of the volume with this letter index; empty when none.
std::filesystem::path VolumeRoot(int32_t letterIndex);
// The reservation file's name, or empty when the setting gives none that is
// a plain name in the volume root.
std::string ReservationName();
// Where the volume's reservation file lies; empty when it has no place.
std::filesystem::path ReservationPath(int32_t letterIndex);

// True when anything (a link included) has the name `file`.
bool NameTaken(const std::filesystem::path& file);
// The reservation file opened as the service holds it; fails for anything
// it must not trust.
platform::OsFile OpenReservation(const std::filesystem::path& file);

// The file of the over-provisioning's preparation (the engine's file hook):
// with option 4 the record takes the held handle; a release takes the held
// reservation (opened here when nothing held it); an allocation creates a
// new file of `percent` % of the free space, never more than leaves FREEAREA
// free. 1000, 1002 stopped, 1005 no file, 1007 too little free space, 1008
// not NTFS.
int CreateOverProvFile(CTrimJob& record, const _DEVICE_PARTITION& volume, platform::OsFile& held, bool allocate,
                       int32_t percent, int32_t options);

// Closes the record's file and gives it the reservation's name; never
// replaces a file of that name. 0, or 1005.
int RenameToOverProvFile(CTrimJob& record, const _DEVICE_PARTITION& volume);

// Ends the record's hold on its file: prepared flag cleared, handle closed,
// event 6, and with `deleteFile` the file it named removed (only while the
// name still is that file). 1000, or 1005 when the file could not be removed.
int ReleaseOverProvRecord(CTrimJob& record, bool deleteFile);

}  // namespace care::host
