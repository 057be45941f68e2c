// Kernel backend of the storage interface: whole disks and their partitions
// under /dev, driven through SG_IO, the block ioctls and sysfs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/device.h"

namespace care::platform::kernel {

// Only SCSI-class disks (sd*) and NVMe namespaces (nvme<c>n<n>) are physical
// drives; loop, ram, zram, dm, md, virtio and the rest never are.
bool IsPhysicalDiskName(std::string_view name);

// Order of disk numbers: SCSI-class disks before NVMe namespaces, then names
// compared with digit runs as numbers and letter runs shorter-first, so
// sdz < sdaa and nvme2n1 < nvme10n1.
bool DiskNameLess(std::string_view a, std::string_view b);

// Names of the physical disks under `sysRoot`/block, in numbering order.
std::vector<std::string> ListDisks(const std::filesystem::path& sysRoot = "/sys");

// Physical drive number of a whole disk by its name, when it has one.
using DiskNumberLookup = std::function<std::optional<uint32_t>(const std::string& disk)>;

// Opens a block device (a whole disk or one of its partitions); anything that
// is not a block device gives InvalidArgument.
std::unique_ptr<StorageDevice> OpenBlockDevice(const std::filesystem::path& devicePath,
                                               const DiskNumberLookup& numberOf, IoError* error,
                                               const std::filesystem::path& sysRoot = "/sys");

}  // namespace care::platform::kernel
