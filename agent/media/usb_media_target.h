// The one USB disk the service writes raw sectors to: the disk held open,
// its volumes locked and dismounted while it is written, and closed again.
// Only the worker thread touches it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "agent/command/drive_environment.h"
#include "agent/command/locked_disk.h"
#include "agent/volume/locked_volumes.h"

namespace care::host {

struct UsbTarget {
    CLockedDisk disk;          // disk accessor, volume slots, letter mask, device path
    bool locked = false;       // every volume of the mask locked and dismounted
    uint32_t blockLength = 0;  // of the open disk, as it was listed
};

// Closes any previous target (without unlocking it), then locks and
// dismounts the volume of each letter in `mask` and opens the disk at `path`.
// The volume open's result, 6004, or the disk open's result (0 when open).
int OpenUsbDrive(UsbTarget& target, const std::string& path, uint32_t mask, uint32_t blockLength,
                 const DriveEnvironment& environment);

// Flushes and closes the disk, unlocks and dismounts the volumes it locked
// and closes them. Always 6000.
int CloseUsbDrive(UsbTarget& target);

// WRITE(10) of `count` sectors at `lba` to the open disk: the sender's result
// (255 when no disk is open).
int WriteUsbSectors(UsbTarget& target, uint32_t lba, uint16_t count, std::span<const uint8_t> data);

}  // namespace care::host
