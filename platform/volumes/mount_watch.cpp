#include "platform/volumes/mount_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace care::platform {

MountWatch::MountWatch() {
    mountinfo_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (mountinfo_ < 0 || stop_ < 0) return;
    watching_ = true;
    thread_ = std::thread([this] { Run(); });
}

MountWatch::~MountWatch() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        (void)!::write(stop_, &one, sizeof one);
        thread_.join();
    }
    if (mountinfo_ >= 0) ::close(mountinfo_);
    if (stop_ >= 0) ::close(stop_);
}

bool MountWatch::TakeChange() {
    if (!watching_) return true;
    return changed_.exchange(false);
}

void MountWatch::Run() {
    // The kernel reports a change as POLLERR|POLLPRI once per change of the
    // namespace's mount event count, and remembers what it reported.
    pollfd fds[2] = {{mountinfo_, POLLPRI, 0}, {stop_, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents & (POLLPRI | POLLERR)) changed_ = true;
    }
    // poll itself failed: report a change on every question from now on.
    watching_ = false;
}

}  // namespace care::platform
