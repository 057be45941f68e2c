#include "platform/objects/namespace_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/objects/process_id.h"
#include "platform/objects/wait_bound.h"

namespace care::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The holder is looked at this often while the lock is waited for.
constexpr auto kLookEvery = std::chrono::milliseconds(5);
// Between tries: short, as a holder lets go within microseconds and a
// waiter should follow at once, as a blocked flock would.
constexpr auto kPauseFirst = std::chrono::microseconds(50);
constexpr auto kPauseLongest = std::chrono::milliseconds(1);

// Calls `line` with each line of the file at `path`, whatever its length,
// until it returns true. False when the file cannot be read.
template <class Line>
bool EachLine(const char* path, Line&& line) {
    std::FILE* f = std::fopen(path, "re");
    if (!f) return false;
    char* text = nullptr;
    std::size_t size = 0;
    while (getline(&text, &size, f) >= 0 && !line(text)) {
    }
    std::free(text);
    std::fclose(f);
    return true;
}

// The device that /proc/locks names the file behind `fd` by: its file
// system's, as /proc/self/mountinfo gives it for the file's mount
// ("<mount id> <parent id> <major>:<minor> ..."). On most file systems that
// is fstat's st_dev, but a btrfs subvolume's files (and an overlay's) give
// another there. `own` (st_dev) when the mount cannot be found.
dev_t LocksDevice(int fd, dev_t own) {
    struct statx mount {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &mount) != 0 || !(mount.stx_mask & STATX_MNT_ID)) return own;
    dev_t device = own;
    EachLine("/proc/self/mountinfo", [&](const char* line) {
        unsigned long long id = 0;
        unsigned major = 0, minor = 0;
        if (std::sscanf(line, "%llu %*u %u:%u", &id, &major, &minor) != 3 || id != mount.stx_mnt_id) return false;
        device = makedev(major, minor);
        return true;
    });
    return device;
}

// The process that holds an flock on the file `file` (fstat of the lock's
// descriptor) whose file system /proc/locks names `device`, as it lists it:
// "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF", numbers
// of the device in hex; waiters' lines carry "->" before the kind. Inode
// numbers repeat across a btrfs file system's subvolumes, so where the file
// system's device is not the file's own, another file's lock can look the
// same: a holder is known only when one process alone matches. 0 when none
// is known.
int32_t FlockHolder(const struct stat& file, dev_t device) {
    int32_t holder = 0;
    bool several = false;
    EachLine("/proc/locks", [&](const char* line) {
        char kind[16];
        int pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line, "%*d: %15s %*s %*s %d %x:%x:%llu", kind, &pid, &major, &minor, &inode) != 5 ||
            std::strcmp(kind, "FLOCK") != 0 || inode != file.st_ino || pid <= 0)
            return false;
        const dev_t listed = makedev(major, minor);
        if (listed != device && listed != file.st_dev) return false;
        several = several || (holder != 0 && holder != pid);
        holder = pid;
        return several;
    });
    return several ? 0 : holder;
}

// Looks at the holder of the lock while it is waited for: how long it has
// stayed stopped, all its threads (see StoppedStretch): the lock is the
// process's, and any of them may let go of it.
class HolderWatch {
public:
    explicit HolderWatch(int fd) {
        known_ = fstat(fd, &file_) == 0;
        if (known_) device_ = LocksDevice(fd, file_.st_dev);
    }

    // Looks at the holder now: how long it has stayed stopped.
    Clock::duration Look(Clock::time_point now) {
        holder_ = known_ ? FlockHolder(file_, device_) : 0;
        return stopped_.LookAtProcess(holder_, now);
    }

    int32_t Holder() const { return holder_; }

private:
    struct stat file_ {};
    bool known_ = false;
    dev_t device_ = 0;
    int32_t holder_ = 0;
    StoppedStretch stopped_;
};

}  // namespace

bool TakeNamespaceLock(int fd) {
    const WaitBound* bound = nullptr;
    std::optional<Clock::time_point> deadline;   // set once the lock is found held
    Clock::time_point nextLook;
    // Made at the first look: a holder that lets go within microseconds
    // costs no look at /proc.
    std::optional<HolderWatch> watch;
    int32_t told = 0;
    auto pause = std::chrono::duration_cast<Clock::duration>(kPauseFirst);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        const auto now = Clock::now();
        if (!deadline) {
            bound = WaitBound::Current();
            deadline = bound ? bound->Deadline() : now + kNamespaceWaitLongest;
            nextLook = now + kLookEvery;
        }
        const bool waitForStopped = bound && bound->Notice();
        if (now >= *deadline) {
            if (waitForStopped) bound->Notice()(watch ? watch->Holder() : 0, true);
            return false;
        }
        if (now >= nextLook) {
            if (!watch) watch.emplace(fd);
            nextLook = now + kLookEvery;
            if (watch->Look(now) >= kNamespaceStoppedGrace) {
                if (!waitForStopped) return false;
                if (watch->Holder() != told) bound->Notice()(told = watch->Holder(), false);
            }
        }
        std::this_thread::sleep_for(std::min(pause, *deadline - now));
        pause = std::min<Clock::duration>(pause * 2, kPauseLongest);
    }
}

}  // namespace care::platform
