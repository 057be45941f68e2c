// Where a mounted block device lies: on which physical drive and at which
// byte offset. A partition (sda1, nvme0n1p2, loop0p1) lies at its start on
// its disk; a loop device at its offset in its backing file, which must be
// the image of a virtual drive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage/storage.h"

namespace care::platform {

struct DevicePlace {
    std::string name;         // block device name (sda1, loop3)
    uint32_t diskNumber = 0;
    std::string diskPath;     // PhysicalDriveEntry::devicePath
    uint64_t offset = 0;      // bytes from the start of the drive
    std::string diskSeq;      // the kernel's sequence number of the disk node (sdb, loop3): new
                              // for every disk that appears and every loop attachment; empty
                              // on kernels without it
};

// std::nullopt when the device is on no drive of `drives` (a virtual file
// system, an unlisted disk, a loop over some other file...).
std::optional<DevicePlace> LocateBlockDevice(uint32_t major, uint32_t minor,
                                             const std::vector<PhysicalDriveEntry>& drives,
                                             const std::filesystem::path& sysRoot = "/sys");

}  // namespace care::platform
