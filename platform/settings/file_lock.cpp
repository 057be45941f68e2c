#include "platform/settings/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace care::platform {

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        Unlock();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() { Unlock(); }

void FileLock::Unlock() {
    // Closing the only descriptor of the open file description drops the lock.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

int FileLock::LockFile(const std::filesystem::path& file, mode_t mode, std::optional<gid_t> group) {
    Unlock();
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return errno;
    struct stat st {};
    // The creator's umask may have narrowed the mode; the group decides who
    // else may take the lock.
    if (::fstat(fd, &st) == 0) {
        if ((st.st_mode & 07777) != mode) (void)::fchmod(fd, mode);
        if (group && st.st_gid != *group) (void)::fchown(fd, static_cast<uid_t>(-1), *group);
    }
    return LockOpened(fd);
}

int FileLock::LockDirectory(const std::filesystem::path& dir) {
    Unlock();
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    return LockOpened(fd);
}

int FileLock::LockOpened(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        return err;
    }
    fd_ = fd;
    return 0;
}

}  // namespace care::platform
