// Asks, in the calling thread, whether the mount table changed since the
// last ask: one poll() on /proc/self/mountinfo, which reports every mount
// and unmount of this namespace once to each open file. Unlike MountWatch
// it has no thread, so its answer is never behind a change already made.
#pragma once

namespace care::platform {

class MountProbe {
public:
    MountProbe();
    ~MountProbe();
    MountProbe(const MountProbe&) = delete;
    MountProbe& operator=(const MountProbe&) = delete;

    // True on the first call, after each change, and always when the table
    // cannot be watched (callers then read it every time).
    bool Changed();

private:
    int mountinfo_ = -1;
    bool first_ = true;
};

}  // namespace care::platform
