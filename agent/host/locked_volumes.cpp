#include "agent/host/locked_volumes.h"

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

bool InMask(uint32_t mask, int letter) { return (mask >> letter) & 1u; }

}  // namespace

int LockAndDismountVolume(CDriveHandle& volume) {
    platform::StorageDevice* device = volume.Device();
    if (!device) return result::kUsbLockFailed;
    bool locked = false;
    for (int i = 0; i < kLockTries && !locked; ++i) {
        locked = device->LockVolume() == platform::IoError::None;
        if (!locked) std::this_thread::sleep_for(kLockPause);
    }
    if (!locked) return result::kUsbLockFailed;
    for (int i = 0; i < kDismountTries; ++i)
        if (device->DismountVolume() == platform::IoError::None) return result::kUsbOk;
    return result::kUsbLockFailed;
}

int LockMaskVolumes(CLockedDisk& disk, uint32_t mask, const DriveEnvironment& environment) {
    disk.letterMask = static_cast<int32_t>(mask);
    int rc = result::kUsbOk;
    for (int k = 0; k < kLetters && Succeeded(rc); ++k) {
        if (!InMask(mask, k)) continue;
        auto& slot = disk.volumes[k];
        slot = std::make_unique<CDriveAccess>(environment);
        rc = slot->driveHandle.Open(false, k);
        if (Succeeded(rc)) rc = LockAndDismountVolume(slot->driveHandle);
    }
    return rc;
}

void ReleaseMaskVolumes(CLockedDisk& disk, bool unlock) {
    const uint32_t mask = static_cast<uint32_t>(disk.letterMask);
    for (int k = 0; k < kLetters; ++k) {
        auto& slot = disk.volumes[k];
        if (!InMask(mask, k) || !slot || !slot->driveHandle.IsOpen()) continue;
        if (unlock) {
            platform::StorageDevice* volume = slot->driveHandle.Device();
            volume->UnlockVolume();
            volume->DismountVolume();
        }
        slot->driveHandle.Close();
    }
    disk.letterMask = 0;
}

}  // namespace care::host
