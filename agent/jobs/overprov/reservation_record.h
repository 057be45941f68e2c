// The reservation files the service made, recorded in the machine hive so
// that a release removes only those: one value per volume (its disk and first
// sector) holding the file's inode and size. Anything else found at the
// reservation's name is somebody's file, whoever the file system says owns
// it (ntfs-3g shows every file as root's).
#pragma once

#include "agent/command/volume_info.h"

namespace care::host {

// Records the open file `fd` as the volume's reservation.
void RecordReservation(const _DEVICE_PARTITION& volume, int fd);

// True when the open file `fd` is the reservation recorded for the volume.
bool IsRecordedReservation(const _DEVICE_PARTITION& volume, int fd);

// Drops the volume's record once its reservation is gone.
void ForgetReservation(const _DEVICE_PARTITION& volume);

}  // namespace care::host
