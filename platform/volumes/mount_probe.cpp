#include "platform/volumes/mount_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace care::platform {

MountProbe::MountProbe() : mountinfo_(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {}

MountProbe::~MountProbe() {
    if (mountinfo_ >= 0) ::close(mountinfo_);
}

bool MountProbe::Changed() {
    if (mountinfo_ < 0) return true;
    pollfd p{mountinfo_, POLLPRI, 0};
    // The kernel flags the change to this file and clears it in this call.
    const bool changed = ::poll(&p, 1, 0) != 0;
    if (first_) {
        first_ = false;
        return true;
    }
    return changed;
}

}  // namespace care::platform
