// The mount table of this process (/proc/self/mountinfo): which block device
// is mounted where, with which file system type.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace care::platform {

struct MountEntry {
    int mountId = 0;
    uint32_t major = 0, minor = 0;   // device of the mounted file system (0:N for virtual ones)
    std::string root;                // directory of the file system seen at the mount point
    std::filesystem::path mountPoint;
    std::string fsType;              // as mounted: ext4, fuseblk...
    std::string source;              // /dev/loop0, /dev/sda1...
};

// Parses mountinfo text; lines that do not have the documented shape are
// skipped. Octal escapes (\040 for a blank...) in paths are decoded.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The current mount table, in mount order; empty when it cannot be read.
std::vector<MountEntry> ReadMountTable(const std::filesystem::path& file = "/proc/self/mountinfo");

// Mounts of the block device major:minor, in mount order.
std::vector<MountEntry> MountsOfDevice(const std::vector<MountEntry>& table, uint32_t major, uint32_t minor);

}  // namespace care::platform
