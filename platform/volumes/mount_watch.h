// Tells whether the mount table changed since it was last asked, without
// reading it: a thread of its own sleeps in poll() on /proc/self/mountinfo,
// which the kernel wakes on every mount and unmount of this namespace.
#pragma once

#include <atomic>
#include <thread>

namespace care::platform {

class MountWatch {
public:
    MountWatch();
    ~MountWatch();
    MountWatch(const MountWatch&) = delete;
    MountWatch& operator=(const MountWatch&) = delete;

    // True once after each change (and on the first call). When the table
    // cannot be watched it answers true every time, so callers fall back to
    // reading it.
    bool TakeChange();

private:
    void Run();

    std::atomic<bool> changed_{true};
    std::atomic<bool> watching_{false};
    int mountinfo_ = -1;
    int stop_ = -1;   // eventfd that ends the thread
    std::thread thread_;
};

}  // namespace care::platform
