#include "platform/instance_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/roots.h"

namespace care::platform {

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<InstanceLock> InstanceLock::TryAcquire(std::string_view name) {
    std::string file;
    for (char c : name) file += (isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    const auto path = ObjectDir() / (file + ".instance");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (fd < 0) return std::nullopt;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return InstanceLock(fd);
}

}  // namespace care::platform
