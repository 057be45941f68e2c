// Task-log entries of the jobs, written through the store library: one
// open-create-close cycle per entry.
#pragma once

#include <cstdint>

#include "common/drive_info.h"

namespace care::host {

// The disk's drive record read afresh for log entries; all zero for a disk
// number outside the table or a disk that cannot be read.
_DRIVE_INFO ReadJobDrive(int32_t disk);

// Builds the entry from the drive record (model, serial, and the friendly
// name of a USB or NVMe drive), the letter, the function and the result, and
// writes it with the log already open; closes the log. The result of the
// entry's creation.
int WriteJobLog(const _DRIVE_INFO& drive, int32_t function, int32_t letter, int32_t result);

// Opens the log and writes one entry; a log that cannot be opened (held
// elsewhere) skips the entry. The open's or the write's result.
int LogJob(const _DRIVE_INFO& drive, int32_t function, int32_t letter, int32_t result);

}  // namespace care::host
