// What identifies one version of a file: device, inode, size and the
// modification and change times. Settings files are replaced by rename
// (a new inode), and an edit in place moves the times, so a file whose
// stamp is unchanged still holds what was read before.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace care::platform {

struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file now; nullopt when it cannot be asked (missing...).
std::optional<FileStamp> StampFile(const std::filesystem::path& file);

// Reads the whole file and the stamp of what was read. 0 or errno.
int ReadStampedFile(const std::filesystem::path& file, std::string& out, FileStamp& stamp);

}  // namespace care::platform
