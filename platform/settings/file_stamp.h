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

// The clock the kernel stamps file times from (the coarse real-time clock),
// in ns: taken before a file is read, it says whether that reading can be
// trusted for as long as the stamp stays the same.
int64_t FileClockNowNs();

// Whether a file read from `readStartNs` on holds what its unchanged stamp
// promises. File times tick coarsely, so a second write in the tick of the
// one stamped would leave the same stamp: a reading is kept only when it
// began after the tick of the last change. A change time on a whole second
// may come from a file system with coarse times, which gets two seconds.
bool StampSettled(const FileStamp& stamp, int64_t readStartNs);

// Reads the whole file and the stamp of what was read. 0 or errno.
int ReadStampedFile(const std::filesystem::path& file, std::string& out, FileStamp& stamp);

}  // namespace care::platform
