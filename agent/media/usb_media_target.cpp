#include "agent/media/usb_media_target.h"

#include "agent/command/scsi_commands.h"
#include "agent/volume/locked_volumes.h"
#include "common/result_codes.h"

namespace care::host {

int OpenUsbDrive(UsbTarget& target, const std::string& path, uint32_t mask, uint32_t blockLength,
                 const DriveEnvironment& environment) {
    // The previous target's volumes are only closed, not unlocked: the
    // flag is cleared first.
    target.locked = false;
    CloseUsbDrive(target);
    // Kept after the close, which clears the path of the previous target.
    target.disk.devicePath = path;

    int rc = LockMaskVolumes(target.disk, mask, environment);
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
    // The volumes go first: the kernel re-reads the partition table that
    // was just written only while no partition of the disk is held.
    ReleaseMaskVolumes(target.disk, target.locked);
    CDriveAccess& disk = target.disk.disk;
    if (disk.driveHandle.IsOpen()) {
        disk.driveHandle.Device()->UpdateProperties();
        // What the device still caches reaches the medium before the user
        // may pull the stick.
        ScsiSynchronizeCache10(disk);
        disk.driveHandle.Close();
        target.disk.devicePath.clear();
    }
    target.locked = false;
    target.blockLength = 0;
    return result::kUsbOk;
}

int WriteUsbSectors(UsbTarget& target, uint32_t lba, uint16_t count, std::span<const uint8_t> data) {
    return ScsiWrite10(target.disk.disk, count, lba, data);
}

}  // namespace care::host
