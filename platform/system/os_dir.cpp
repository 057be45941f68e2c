/*
 * Wraps a directory descriptor owned by exactly one object, which can be moved but not copied, and
 * runs name operations relative to it through the at-family calls. Each operation on a closed
 * object returns EBADF or an empty result without touching the filesystem. Errors come back as
 * errno values.
 */
#include "platform/system/os_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace care::platform {

OsDir& OsDir::operator=(OsDir&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first, so moving another directory in does not leak
        // it.
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

OsDir OsDir::Open(const std::filesystem::path& path) {
    return OsDir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

void OsDir::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

OsDir OsDir::OpenSubdir(std::string_view name) const {
    if (fd_ < 0) return {};
    // O_NOFOLLOW makes a symlink called `name` fail instead of leading elsewhere.
    return OsDir(::openat(fd_, std::string(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

int OsDir::MakeSubdir(std::string_view name, unsigned mode) const {
    if (fd_ < 0) return EBADF;
    return ::mkdirat(fd_, std::string(name).c_str(), mode) == 0 ? 0 : errno;
}

OsFile OsDir::CreateFile(std::string_view name, int* err) const {
    const int fd =
        fd_ < 0 ? -1 : ::openat(fd_, std::string(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A closed directory reports EBADF, otherwise the errno of openat; a null err skips the
    // report.
    if (err) *err = fd >= 0 ? 0 : (fd_ < 0 ? EBADF : errno);
    return OsFile::Adopt(fd);
}

int OsDir::RemoveFile(std::string_view name) const {
    if (fd_ < 0) return EBADF;
    return ::unlinkat(fd_, std::string(name).c_str(), 0) == 0 ? 0 : errno;
}

int OsDir::RemoveSubdir(std::string_view name) const {
    if (fd_ < 0) return EBADF;
    return ::unlinkat(fd_, std::string(name).c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace care::platform
