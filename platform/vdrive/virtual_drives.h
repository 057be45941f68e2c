// Image-backed virtual drives named in the virtual drive list (an INI file,
// VirtualDriveListPath()). Each section [Drive<N>] describes one drive.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage.h"

namespace care::platform::vdrive {

struct VirtualDriveEntry {
    std::string section;            // section name in the list file
    std::filesystem::path image;    // sparse image file
};

// Drives of the list in file order; empty when the file is missing.
std::vector<VirtualDriveEntry> ListVirtualDrives(const std::filesystem::path& listFile);

// Whether real disks are listed beside the virtual ones: the list's
// [VirtualDrives] RealDrives value; when absent, 1 only when CARE_ROOT is
// unset (tests and the demo never see real disks unless they ask).
bool RealDrivesEnabled(const std::filesystem::path& listFile);

std::unique_ptr<StorageDevice> OpenVirtualDrive(const std::filesystem::path& listFile, const VirtualDriveEntry& entry,
                                                IoError* error = nullptr);

}  // namespace care::platform::vdrive
