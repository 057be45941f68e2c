// The pieces of locking and dismounting a volume. Linux has no volume lock,
// so a lock is checked rather than enforced: nothing else may use the device
// (swap, a second mount, open files or working directories on the mount).
// Dismounting is a plain unmount, never a lazy one, so a busy file system
// stays mounted and says so. Once unmounted, the device is held open
// exclusively, which keeps anyone from mounting it again meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/storage/storage.h"

namespace care::platform {

// True when /proc/swaps lists the block device major:minor.
bool IsSwapDevice(uint32_t major, uint32_t minor, const std::filesystem::path& swaps = "/proc/swaps");

// Flushes the mounted file system and asks the kernel whether anything holds
// the mount (an expiry probe, which unmounts nothing when it answers). None:
// idle (still mounted, unless `unmounted` says that the probe found it
// already marked and unmounted it); Busy: in use; AccessDenied: not root.
IoError ProbeMountIdle(const std::filesystem::path& mountPoint, bool* unmounted);

// Unmounts without detaching: Busy when the file system is in use.
IoError Unmount(const std::filesystem::path& mountPoint);

// A block device held open with O_EXCL, which fails while the device is
// mounted or held by anyone else. Releasing drops the device's cached blocks
// so the next mount reads what was written underneath it.
class ExclusiveDevice {
public:
    ExclusiveDevice() = default;
    ~ExclusiveDevice() { Release(); }
    ExclusiveDevice(const ExclusiveDevice&) = delete;
    ExclusiveDevice& operator=(const ExclusiveDevice&) = delete;

    // A FUSE driver closes the device just after its unmount returns, so a
    // busy device is tried again for a short while.
    IoError Open(const std::filesystem::path& device);
    void Release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace care::platform
