#include "agent/host/usb_media_target.h"

#include <chrono>
#include <memory>
#include <thread>

#include "agent/command/scsi_commands.h"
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

int OpenUsbDrive(UsbTarget& target, const std::string& path, uint32_t mask, uint32_t blockLength,
                 const DriveEnvironment& environment) {
    // The previous target's volumes are only closed, not unlocked: the
    // flag is cleared first.
    target.locked = false;
    CloseUsbDrive(target);
    // Kept after the close, which clears the path of the previous target.
    target.disk.devicePath = path;
    target.disk.letterMask = static_cast<int32_t>(mask);

    int rc = result::kUsbOk;
    for (int k = 0; k < kLetters && Succeeded(rc); ++k) {
        if (!InMask(mask, k)) continue;
        auto& slot = target.disk.volumes[k];
        slot = std::make_unique<CDriveAccess>(environment);
        rc = slot->driveHandle.Open(false, k);
        if (Succeeded(rc)) rc = LockAndDismountVolume(slot->driveHandle);
    }
    // Volumes locked so far stay locked until the target is closed.
    if (!Succeeded(rc)) return rc;
    target.locked = true;

    CDriveHandle& disk = target.disk.disk.driveHandle;
    rc = disk.OpenPath(path);
    if (Succeeded(rc)) {
        disk.Device()->UpdateProperties();
        target.blockLength = blockLength;
    }
    return rc;
}

int CloseUsbDrive(UsbTarget& target) {
    CDriveAccess& disk = target.disk.disk;
    if (disk.driveHandle.IsOpen()) {
        disk.driveHandle.Device()->UpdateProperties();
        // What the device still caches reaches the medium before the user
        // may pull the stick.
        ScsiSynchronizeCache10(disk);
        disk.driveHandle.Close();
        target.disk.devicePath.clear();
    }
    const uint32_t mask = static_cast<uint32_t>(target.disk.letterMask);
    for (int k = 0; k < kLetters; ++k) {
        auto& slot = target.disk.volumes[k];
        if (!InMask(mask, k) || !slot || !slot->driveHandle.IsOpen()) continue;
        if (target.locked) {
            platform::StorageDevice* volume = slot->driveHandle.Device();
            volume->UnlockVolume();
            volume->DismountVolume();
        }
        slot->driveHandle.Close();
    }
    target.disk.letterMask = 0;
    target.locked = false;
    target.blockLength = 0;
    return result::kUsbOk;
}

int WriteUsbSectors(UsbTarget& target, uint32_t lba, uint16_t count, std::span<const uint8_t> data) {
    return ScsiWrite10(target.disk.disk, count, lba, data);
}

}  // namespace care::host
