// Physical drives: which devices are drives, their numbers, and which
// backend (the kernel, or the image-backed virtual drives) serves each. A
// drive keeps its number while it stays attached, whatever else comes or
// goes (drive_numbers.h); every process numbers the drives alike.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/device.h"

namespace care::platform {

// A device path that is no Windows name: a virtual drive's image or a kernel
// block device (a disk or one of its partitions).
std::unique_ptr<StorageDevice> OpenDevicePath(std::string_view path, IoError* error = nullptr);
std::unique_ptr<StorageDevice> OpenPhysicalDrive(uint32_t number, IoError* error = nullptr);

struct PhysicalDriveEntry {
    uint32_t number = 0;
    bool isVirtual = false;
    std::string devicePath;   // /dev/sdX, or the virtual drive's image
};

// Every physical drive in number order: real disks (unless the virtual drive
// list turns them off) and virtual drives. Numbers may have gaps where a
// drive went away.
std::vector<PhysicalDriveEntry> EnumeratePhysicalDrives();

}  // namespace care::platform
