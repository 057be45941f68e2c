// An exclusive advisory lock (flock) held for the lifetime of the object.
// Used to serialise read-modify-write cycles on files that are replaced by
// rename: the lock lives on a file or folder that is never replaced.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace care::platform {

class FileLock {
public:
    FileLock() = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Opens `file` (created with `mode` and, when given, `group`) and waits
    // for the exclusive lock. Returns 0 or the errno of the failing step.
    int LockFile(const std::filesystem::path& file, mode_t mode, std::optional<gid_t> group);
    // Waits for the exclusive lock on a folder.
    int LockDirectory(const std::filesystem::path& dir);

    bool held() const { return fd_ >= 0; }
    void Unlock();

private:
    int LockOpened(int fd);

    int fd_ = -1;
};

}  // namespace care::platform
