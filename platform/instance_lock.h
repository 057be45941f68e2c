// A lock that says "this program instance runs": an exclusive OFD lock on a
// file in the object namespace, dropped by the kernel when the holder dies.
#pragma once

#include <optional>
#include <string_view>

namespace care::platform {

class InstanceLock {
public:
    InstanceLock(InstanceLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    InstanceLock& operator=(InstanceLock&&) = delete;
    ~InstanceLock();

    // nullopt when another live process holds the lock of that name.
    static std::optional<InstanceLock> TryAcquire(std::string_view name);

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace care::platform
