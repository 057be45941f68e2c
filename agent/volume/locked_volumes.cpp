/*
 * Locks and dismounts volumes by drive letter, retrying each platform call a fixed number of
 * times. LockAndDismountVolume works on one open handle. LockMaskVolumes records the mask and
 * fills the locked disk's per-letter slots with open handles. ReleaseMaskVolumes reads that mask
 * to close those slots and then clears it. Locking pauses between tries, while dismounting retries
 * at once.
 */
#include "agent/volume/locked_volumes.h"

#include <chrono>
#include <memory>
#include <thread>

#include "common/result_codes.h"

namespace care::host {

namespace {

constexpr int kLetters = 26;
constexpr int kLockTries = 10;
constexpr auto kLockPause = std::chrono::milliseconds(10);
constexpr int kDismountTries = 10;

// Bit k of the mask stands for letter index k, from 0 to 25.
bool InMask(uint32_t mask, int letter) { return (mask >> letter) & 1u; }

}  // namespace

namespace {

int LockWithRetries(platform::StorageDevice* device) {
    for (int i = 0; i < kLockTries; ++i) {
        if (device->LockVolume() == platform::IoError::None) return result::kUsbOk;
        std::this_thread::sleep_for(kLockPause);
    }
    return result::kUsbLockFailed;
}

int DismountWithRetries(platform::StorageDevice* device) {
    for (int i = 0; i < kDismountTries; ++i)
        if (device->DismountVolume() == platform::IoError::None) return result::kUsbOk;
    return result::kUsbLockFailed;
}

}  // namespace

int LockAndDismountVolume(CDriveHandle& volume) {
    platform::StorageDevice* device = volume.Device();
    if (!device) return result::kUsbLockFailed;
    const int rc = LockWithRetries(device);
    return Succeeded(rc) ? DismountWithRetries(device) : rc;
}

int LockMaskVolumes(CLockedDisk& disk, uint32_t mask, const DriveEnvironment& environment) {
    // Stored first, so a release after a partial failure still visits the slots already opened.
    disk.letterMask = static_cast<int32_t>(mask);
    int rc = result::kUsbOk;
    // Every volume is locked before any is dismounted: a volume that cannot
    // be locked (in use, mounted twice) leaves all of them mounted.
    for (int k = 0; k < kLetters && Succeeded(rc); ++k) {
        if (!InMask(mask, k)) continue;
        auto& slot = disk.volumes[k];
        slot = std::make_unique<CDriveAccess>(environment);
        rc = slot->driveHandle.Open(false, k);
        if (Succeeded(rc)) rc = slot->driveHandle.Device() ? LockWithRetries(slot->driveHandle.Device())
                                                           : result::kUsbLockFailed;
    }
    // Reached only when every lock succeeded, so each slot in the mask holds an open handle with a
    // device.
    for (int k = 0; k < kLetters && Succeeded(rc); ++k)
        if (InMask(mask, k)) rc = DismountWithRetries(disk.volumes[k]->driveHandle.Device());
    return rc;
}

void ReleaseMaskVolumes(CLockedDisk& disk, bool unlock) {
    const uint32_t mask = static_cast<uint32_t>(disk.letterMask);
    for (int k = 0; k < kLetters; ++k) {
        auto& slot = disk.volumes[k];
        // Letters whose slot was never created or never opened, as after an early stop, are
        // skipped.
        if (!InMask(mask, k) || !slot || !slot->driveHandle.IsOpen()) continue;
        if (unlock) {
            platform::StorageDevice* volume = slot->driveHandle.Device();
            // Only a volume this disk locked is dismounted: one whose lock
            // was refused keeps every mount it has.
            if (volume->UnlockVolume() == platform::IoError::None) volume->DismountVolume();
        }
        slot->driveHandle.Close();
    }
    disk.letterMask = 0;
}

}  // namespace care::host
