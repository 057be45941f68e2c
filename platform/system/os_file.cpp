/*
 * Owns one file descriptor per object, which can be moved but not copied, and opens files in a few
 * fixed ways, always with O_NOFOLLOW and close-on-exec. The checked openers fstat the descriptor
 * they just opened and close it when the file is not acceptable, so each check applies to the file
 * actually held. Positioned reads and writes loop until every byte is done. The free functions
 * remove a name only while it still matches a held file, and rename without replacing an existing
 * target.
 */
#include "platform/system/os_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace care::platform {

OsFile& OsFile::operator=(OsFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

OsFile OsFile::OpenExistingForUpdate(const std::filesystem::path& file) {
    return OsFile(::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
}

OsFile OsFile::OpenAppend(const std::filesystem::path& file, unsigned mode) {
    return OsFile(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)));
}

OsFile OsFile::CreateNew(const std::filesystem::path& file, bool* alreadyExists) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // errno is read right after open, so a true value means the name existed; any other failure
    // leaves *alreadyExists false.
    if (alreadyExists) *alreadyExists = fd < 0 && errno == EEXIST;
    return OsFile(fd);
}

OsFile OsFile::OpenRegularForReading(const std::filesystem::path& file) {
    // O_NONBLOCK keeps open from blocking on a FIFO, and the fstat check below then rejects it as
    // not regular.
    OsFile f(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (f.IsOpen() && (::fstat(f.fd_, &st) != 0 || !S_ISREG(st.st_mode))) f.Close();
    return f;
}

OsFile OsFile::OpenOwnedForUpdate(const std::filesystem::path& file, uint32_t owner) {
    OsFile f(::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // Any mismatch closes the file and returns an empty object; e.g. a regular file with the right
    // owner but two hard links (st_nlink 2) is refused.
    if (f.IsOpen() && (::fstat(f.fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != owner || st.st_nlink != 1))
        f.Close();
    return f;
}

OsFile OsFile::OpenRegularForUpdate(const std::filesystem::path& file) {
    OsFile f(::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (f.IsOpen() && (::fstat(f.fd_, &st) != 0 || !S_ISREG(st.st_mode))) f.Close();
    return f;
}

bool OsFile::ReadAt(uint64_t offset, void* data, std::size_t size) const {
    auto* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::pread(fd_, at, size, static_cast<off_t>(offset));
        // A signal interrupt retries; a zero return is end of file, so a file shorter than offset
        // plus size yields false, not a partial read.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool OsFile::WriteAt(uint64_t offset, const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, at, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write ends the loop with false instead of looping forever.
        if (n <= 0) return false;
        at += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool OsFile::SameFileAs(const std::filesystem::path& path) const {
    struct stat held {}, named {};
    // stat follows links, so a link to the held file counts as the same file; device and inode
    // must both match.
    return fd_ >= 0 && ::fstat(fd_, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

int UnlinkHeldFile(int fd, const std::filesystem::path& file) {
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0) return errno;
    // lstat inspects the name itself, not a link target; a name that is already missing counts as
    // removed.
    if (::lstat(file.c_str(), &named) != 0) return errno == ENOENT ? 0 : errno;
    // A name that now refers to a different inode is left in place and reported as EEXIST.
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return EEXIST;
    return ::unlink(file.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

int RenameNoReplace(int dirFd, const char* from, const char* to) {
    if (::renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0) return 0;
    // Only errors meaning the flag is unsupported fall back; EEXIST and every other error are
    // returned unchanged.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // File systems without the flag (FUSE ones among them): a second name
    // that cannot replace anything, then the first name goes.
    if (::linkat(dirFd, from, dirFd, to, 0) != 0) return errno;
    return ::unlinkat(dirFd, from, 0) == 0 ? 0 : errno;
}

bool OsFile::WriteAll(std::string_view bytes) {
    if (fd_ < 0) return false;
    while (!bytes.empty()) {
        // A partial write is continued with the remaining bytes after remove_prefix.
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool OsFile::Close() {
    if (fd_ < 0) return false;
    const int fd = fd_;
    // fd_ is cleared before close, so a failed close still leaves the object empty and the call is
    // never repeated on a number that may be reused.
    fd_ = -1;
    return ::close(fd) == 0;
}

std::filesystem::path OsFile::ViewPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

}  // namespace care::platform
