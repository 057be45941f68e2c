#include "agent/media/usb_media_list.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "agent/command/drive_access.h"
#include "agent/command/scsi_commands.h"
#include "agent/command/usb_device_lookup.h"
#include "common/result_codes.h"
#include "platform/settings/text.h"
#include "platform/volumes/volume_table.h"

namespace care::host {

namespace {

constexpr int kLetters = 26;

// Disk number of each letter's volume, as the volume's device-number query
// reports it; empty where the letter is not given.
using LetterDisks = std::array<std::optional<uint32_t>, kLetters>;

LetterDisks ReadLetterDisks(const platform::VolumeTable& volumes) {
    LetterDisks disks;
    const uint32_t given = volumes.LogicalDrives();
    for (int k = 0; k < kLetters; ++k) {
        if (!(given & (1u << k))) continue;
        if (const platform::Volume* v = volumes.Find(static_cast<char>('A' + k))) disks[k] = v->diskNumber;
    }
    return disks;
}

// Letters and capacity of the disk at `path`. True when the disk has a
// removable letter and answered READ CAPACITY: the entry is kept.
bool DescribeDisk(_USB_DRIVE_INFO& entry, const std::string& path, const DriveEnvironment& environment,
                  const LetterDisks& disks, const platform::VolumeTable& volumes) {
    CDriveAccess access(environment);
    // A refused open (a bridge while USB drives are off) still leaves the
    // handle open: the questions below decide.
    access.driveHandle.OpenPath(path);
    platform::StorageDevice* device = access.driveHandle.Device();
    const auto number = device ? device->GetDeviceNumber() : std::nullopt;
    if (!number) return false;

    uint32_t mask = 0;
    bool removable = false;
    for (int k = 0; k < kLetters; ++k) {
        if (!disks[k] || *disks[k] != number->deviceNumber) continue;
        mask |= 1u << k;
        if (volumes.DriveType(static_cast<char>('A' + k)) == platform::kDriveRemovable) removable = true;
    }
    entry.letterMask = mask;
    if (!removable) return false;
    uint64_t lastLba = 0;
    uint32_t blockLength = 0;
    if (!Succeeded(ScsiReadCapacity16(access, lastLba, blockLength))) return false;
    entry.lastSector = static_cast<uint32_t>(lastLba);
    entry.blockLength = blockLength;
    return true;
}

}  // namespace

int GetUsbDriveList(_USB_DRIVE_LIST& list, const DriveEnvironment& environment) {
    list = _USB_DRIVE_LIST{};
    const DriveEnvironment env = WithVolumes(environment);
    const platform::VolumeTable& volumes = *env.sources->volumes;
    const LetterDisks disks = ReadLetterDisks(volumes);

    UsbDevNode node = 0;
    while (list.count < kUsbListCapacity) {
        int32_t vendorId = 0, productId = 0;
        std::array<char16_t, kUsbInterfacePathChars> path{};
        std::array<char16_t, kUsbFriendlyNameChars> name{};
        node = FindUsbStorageDevNode(vendorId, productId, node, path, name);
        if (node == 0) break;
        // The record is packed: its text fields are filled by copying.
        _USB_DRIVE_INFO entry{};
        std::memcpy(entry.devicePath, path.data(), sizeof path);
        std::memcpy(entry.friendlyName, name.data(), sizeof name);
        const std::u16string text = platform::FromField(path);
        // Only a kept disk takes a place in the list.
        if (DescribeDisk(entry, platform::Utf16ToUtf8(text), env, disks, volumes)) list.entries[list.count++] = entry;
    }
    return result::kUsbOk;
}

}  // namespace care::host
