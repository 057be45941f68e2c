// What sysfs says about a block device: its place (whole disk or partition),
// the bus it hangs on and the identity strings of the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/storage/device.h"

namespace care::platform::kernel {

struct SysfsBlockInfo {
    std::string name;            // block name (sda, sda1, nvme0n1p2)
    std::string disk;            // whole disk it belongs to (sda for sda1)
    uint32_t partitionNumber = 0;  // 0 for a whole disk
    uint64_t startSector = 0;    // partition start in 512-byte units
    uint64_t sizeSectors = 0;    // in 512-byte units
    DeviceProperty property;
    uint32_t maxTransferBytes = 0;
    uint32_t alignmentMask = 0;
};

// Bus type from the device's place in the device tree: NVMe for nvme disks,
// USB when the path passes a USB host (usbN), SATA when it passes an ATA
// port (ataN), SCSI otherwise.
uint32_t BusTypeFromDevicePath(std::string_view diskName, const std::filesystem::path& resolvedDevice);

// Reads /sys/class/block/<name> and the disk above it.
std::optional<SysfsBlockInfo> ReadSysfsBlock(const std::filesystem::path& sysRoot, std::string_view name);

}  // namespace care::platform::kernel
