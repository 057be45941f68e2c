/*
 * Checks and holds a block device for exclusive use. IsSwapDevice matches /proc/swaps entries
 * against a device number. ProbeMountIdle flushes a mount and uses an expiry probe to learn
 * whether anything holds it. Unmount does a plain unmount, and ExclusiveDevice then keeps the
 * device open with O_EXCL. Every errno reaches the caller as an IoError through one shared
 * mapping.
 */
#include "platform/volumes/volume_lock.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace care::platform {

namespace {

// Up to 100 tries, 10 ms apart, so a device that is still busy after about one second gives Busy.
constexpr int kExclusiveAttempts = 100;
constexpr auto kExclusivePause = std::chrono::milliseconds(10);

// Any errno outside these cases becomes Failed, so callers can tell only busy, denied and missing
// apart.
IoError FromErrno(int e) {
    switch (e) {
        case EBUSY: return IoError::Busy;
        case EPERM:
        case EACCES: return IoError::AccessDenied;
        case ENOENT:
        case ENXIO:
        case ENODEV: return IoError::NotFound;
        default: return IoError::Failed;
    }
}

// /proc/swaps escapes blanks in paths like mountinfo does.
std::string UnescapeOctal(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Decodes a backslash followed by three characters whose first is 0 to 3. For example,
        // \040 gives 0*64 + 4*8 + 0 = 32, a blank.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

}  // namespace

bool IsSwapDevice(uint32_t major, uint32_t minor, const std::filesystem::path& swaps) {
    std::ifstream in(swaps);
    std::string line;
    // The first line is the column header and is discarded. A missing file ends the loop at once
    // and gives false.
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        // The name is the text before the first blank or tab. A swap file fails S_ISBLK, so only a
        // block device whose st_rdev matches counts.
        const std::string path = UnescapeOctal(line.substr(0, line.find_first_of(" \t")));
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && ::major(st.st_rdev) == major &&
            ::minor(st.st_rdev) == minor)
            return true;
    }
    return false;
}

IoError ProbeMountIdle(const std::filesystem::path& mountPoint, bool* unmounted) {
    *unmounted = false;
    const int dir = open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return FromErrno(errno);
    // syncfs writes out dirty data before the probe, and its result is ignored.
    syncfs(dir);
    close(dir);

    // An expiry probe fails with EBUSY while anything holds the mount, and
    // with EAGAIN when nothing does, marking it; a second probe would
    // unmount it, so the mark is cleared again by walking into the mount.
    if (umount2(mountPoint.c_str(), MNT_EXPIRE | UMOUNT_NOFOLLOW) == 0) {
        *unmounted = true;
        // Success means an earlier probe had already marked the mount, so this probe unmounted it.
        return IoError::None;
    }
    const int e = errno;
    if (e != EAGAIN) return FromErrno(e);
    struct stat st {};
    // Looking up "." inside the mount counts as a use and clears the mark that the EAGAIN probe
    // just set. The stat result itself is not used.
    stat((mountPoint / ".").c_str(), &st);
    return IoError::None;
}

IoError Unmount(const std::filesystem::path& mountPoint) {
    // Without MNT_DETACH, a busy file system fails with EBUSY, maps to Busy and stays mounted.
    if (umount2(mountPoint.c_str(), UMOUNT_NOFOLLOW) == 0) return IoError::None;
    return FromErrno(errno);
}

IoError ExclusiveDevice::Open(const std::filesystem::path& device) {
    // Any descriptor held from before is dropped first, so a failed Open leaves nothing held.
    Release();
    int e = 0;
    for (int attempt = 0; attempt < kExclusiveAttempts; ++attempt) {
        fd_ = open(device.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
        // A read-only medium or a device without write permission is tried again read-only, still
        // with O_EXCL.
        if (fd_ < 0 && (errno == EROFS || errno == EACCES)) fd_ = open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
        if (fd_ >= 0) return IoError::None;
        e = errno;
        // Only EBUSY is retried. After the last try, that try's errno decides the result.
        if (e != EBUSY) break;
        std::this_thread::sleep_for(kExclusivePause);
    }
    return FromErrno(e);
}

void ExclusiveDevice::Release() {
    if (fd_ < 0) return;
    // The result of BLKFLSBUF is ignored. fd_ is reset so that a second Release or the destructor
    // does nothing.
    ioctl(fd_, BLKFLSBUF, 0);
    close(fd_);
    fd_ = -1;
}

}  // namespace care::platform
