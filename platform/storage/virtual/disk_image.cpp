/*
 * Keeps one open descriptor on the image file for the drive's lifetime. Open creates the file and
 * any missing directories and extends a short file to the capacity. Every read, write and discard
 * is first checked against the capacity, not the file size, and loops until the whole range is
 * done.
 */
#include "platform/storage/virtual/disk_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace care::platform::vdrive {

std::unique_ptr<DiskImage> DiskImage::Open(const std::filesystem::path& file, uint64_t capacity, IoError* error) {
    auto fail = [&](IoError e) {
        if (error) *error = e;
        return nullptr;
    };
    std::error_code ec;
    // A failure here is not reported by itself; the open below then fails and reports it.
    if (!file.parent_path().empty()) std::filesystem::create_directories(file.parent_path(), ec);
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Permission errors map to AccessDenied and every other open error to NotFound.
    if (fd < 0) return fail(errno == EACCES || errno == EPERM ? IoError::AccessDenied : IoError::NotFound);
    struct stat st {};
    // Refuses anything but a regular file, such as a directory or a device node.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(IoError::Failed);
    }
    // A shorter image (new, or made by a tool for a smaller size) grows
    // sparse; a longer one is left alone and only its first bytes are used.
    if (static_cast<uint64_t>(st.st_size) < capacity && ::ftruncate(fd, static_cast<off_t>(capacity)) != 0) {
        ::close(fd);
        return fail(IoError::Failed);
    }
    return std::unique_ptr<DiskImage>(new DiskImage(fd, capacity));
}

DiskImage::~DiskImage() { ::close(fd_); }

// InRange refuses offset plus size past the capacity without computing the sum, so it cannot
// overflow.
bool DiskImage::Read(uint64_t offset, std::span<uint8_t> out) {
    if (!InRange(offset, out.size())) return false;
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        // A call interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {   // past the end of a file someone shortened: zeros
            std::memset(out.data() + done, 0, out.size() - done);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool DiskImage::Write(uint64_t offset, std::span<const uint8_t> in) {
    if (!InRange(offset, in.size())) return false;
    std::size_t done = 0;
    while (done < in.size()) {
        ssize_t n = ::pwrite(fd_, in.data() + done, in.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure so the loop cannot spin.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool DiskImage::Discard(uint64_t offset, uint64_t length) {
    if (!InRange(offset, length)) return false;
    if (length == 0) return true;
    // Frees the range while keeping the file length, so later reads return zeros.
    if (::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                    static_cast<off_t>(length)) == 0)
        return true;
    // Only lack of support falls back to writing zeros; any other error fails the discard.
    if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
    // The zero buffer is at most 1 MiB: a 3 MiB discard takes three writes.
    std::vector<uint8_t> zeros(std::min<uint64_t>(length, 1 << 20));
    for (uint64_t done = 0; done < length;) {
        uint64_t n = std::min<uint64_t>(zeros.size(), length - done);
        if (!Write(offset + done, std::span<const uint8_t>(zeros.data(), n))) return false;
        done += n;
    }
    return true;
}

// Syncs the file data to storage; false when that fails.
bool DiskImage::Flush() { return ::fdatasync(fd_) == 0; }

}  // namespace care::platform::vdrive
