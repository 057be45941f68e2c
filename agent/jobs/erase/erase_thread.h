// The secure erase and sanitize job thread (request 19): the drive's own
// erase of the whole disk, with its volumes locked and dismounted meanwhile
// and no user password left on the drive afterwards.
#pragma once

#include <cstdint>

#include "agent/command/drive_environment.h"
#include "agent/command/locked_disk.h"
#include "agent/jobs/erase/erase_commands.h"
#include "agent/jobs/job_context.h"

namespace care::host {

// Runs inside the job frame, which holds the busy mutex and the running
// flag, on request 19's record (time-out in seconds). Holds the
// destructive-work mutex, which closes the drive requests, to the job's
// end; logs the erase's result and ends with it.
JobOutcome EraseThread(JobContext& context, const ErasePacing& pacing = {});

// Locks and dismounts the volumes of `mask` (letters 0-25) on `disk` into
// `locked`, after checking that they are exactly the disk's mounted volumes
// in `environment`, and then that nothing else uses the disk (another mount,
// swap, an exclusive open). 0, or 6005 when the disk cannot be had.
int LockEraseDisk(CLockedDisk& locked, int32_t disk, uint32_t mask, const DriveEnvironment& environment);

}  // namespace care::host
