// What else uses a physical drive: the block devices that lie on it, however
// deep, that are mounted, used as swap, or held open exclusively by some
// process. On it are its partitions, loop devices over a virtual drive's
// image, and, transitively, every holder the kernel lists for any of those,
// every loop device backed by any of those, and their partitions. A job that
// rewrites the whole drive asks this once its own volumes are locked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/storage/storage.h"
#include "platform/volumes/volume_mounts.h"

namespace care::platform {

struct DeviceNumberPair {
    uint32_t major = 0, minor = 0;
};

// Names (sda1, loop3...) of the block devices on drive `diskNumber` that are
// in use, leaving out the drive's own whole-disk node and the devices in
// `own` (those the caller holds itself). `mounts` is the mount table read
// once by the caller; `sysRoot` and `devRoot` stand for /sys and /dev.
// Empty when nothing else uses the drive.
std::vector<std::string> BusyDevicesOnDisk(uint32_t diskNumber, const std::vector<PhysicalDriveEntry>& drives,
                                           const std::vector<MountEntry>& mounts,
                                           const std::vector<DeviceNumberPair>& own,
                                           const std::filesystem::path& sysRoot = "/sys",
                                           const std::filesystem::path& devRoot = "/dev");

}  // namespace care::platform
