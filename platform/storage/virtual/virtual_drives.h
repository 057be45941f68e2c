// Image-backed virtual drives named in the virtual drive list (an INI file,
// VirtualDriveListPath()). Each section [Drive<N>] (N = 0..63) describes one
// drive; the keys are listed in drive_config.h. A drive's device model is
// VirtualDisk (virtual_disk.h); PowerCycle (power_cycle.h) power-cycles one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/device.h"

namespace care::platform::vdrive {

struct VirtualDriveEntry {
    std::string section;            // section name in the list file
    std::filesystem::path image;    // sparse image file
    // Physical drive number the caller gives the drive (what GetDeviceNumber
    // reports); unset: N of the [Drive<N>] section.
    std::optional<uint32_t> deviceNumber;
};

// Drives of the list in the order of N; empty when the file is missing.
std::vector<VirtualDriveEntry> ListVirtualDrives(const std::filesystem::path& listFile);

// Whether real disks are listed beside the virtual ones: the list's
// [VirtualDrives] RealDrives value; when absent, 1 only when CARE_ROOT is
// unset (tests and the demo never see real disks unless they ask).
bool RealDrivesEnabled(const std::filesystem::path& listFile);

std::unique_ptr<StorageDevice> OpenVirtualDrive(const std::filesystem::path& listFile, const VirtualDriveEntry& entry,
                                                IoError* error = nullptr);

}  // namespace care::platform::vdrive
