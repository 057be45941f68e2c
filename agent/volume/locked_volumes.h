// Locking and dismounting the volumes of a drive-letter mask into a locked
// disk, and letting them go again: shared by the USB media target and the
// erase job.
#pragma once

#include <cstdint>

#include "agent/command/drive_environment.h"
#include "agent/command/drive_handle.h"
#include "agent/command/locked_disk.h"

namespace care::host {

// Locks the open volume (10 tries, 10 ms apart), then dismounts it (10 tries
// without pause): 6000, or 6004 when either never succeeds.
int LockAndDismountVolume(CDriveHandle& volume);

// Stores `mask` in the locked disk, then opens and locks the volume of each
// letter in it (0-25), in letter order, and only once all are locked
// dismounts them; it stops at the first failure: 6000, or the failing volume
// open's result, or 6004. Volumes locked before a failure stay locked (and
// mounted) until released.
int LockMaskVolumes(CLockedDisk& disk, uint32_t mask, const DriveEnvironment& environment);

// Closes the volume handles of the locked disk's mask; with `unlock`, each
// volume that was locked is unlocked and dismounted first. The mask becomes 0.
void ReleaseMaskVolumes(CLockedDisk& disk, bool unlock);

}  // namespace care::host
