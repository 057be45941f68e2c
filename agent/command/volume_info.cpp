#include "agent/command/volume_info.h"

#include <cstring>
#include <span>
#include <string_view>

#include "agent/command/ata_identify.h"
#include "agent/command/usb_device_lookup.h"
#include "common/result_codes.h"
#include "common/usb_policy.h"
#include "platform/settings/text.h"
#include "platform/volumes/volume_table.h"
#include "platform/volumes/volumes.h"

namespace care {

namespace {

int32_t FileSystemFromName(std::string_view name) {
    static constexpr std::string_view kNames[] = {"FAT12", "FAT16", "FAT32", "NTFS", "EXFAT"};
    for (int32_t i = 0; i < 5; ++i)
        if (platform::EqualsNoCase(name, kNames[i])) return i;
    return kFsOther;
}

}  // namespace

int GetVolumeInfo(_DEVICE_PARTITION& out, CDriveAccess& access, int letterIndex, const DriveEnvironment& environment) {
    std::memset(&out, 0, sizeof(out));
    if (letterIndex < 0 || letterIndex >= 26) return result::kDriveOpenFailed;
    const char letter = static_cast<char>('A' + letterIndex);
    // One reading of the volumes answers every question below; the handle
    // opens the letter from the same reading.
    const DriveEnvironment env = WithVolumes(environment);
    const platform::VolumeTable& volumes = *env.sources->volumes;
    if (volumes.DriveType(letter) != platform::kDriveFixed) return result::kDriveOpenFailed;

    out.volume.fileSystem = kFsOther;
    if (const auto fs = volumes.FileSystem(letter)) out.volume.fileSystem = FileSystemFromName(fs->name);

    CDriveHandle handle(env);
    if (handle.Open(false, letterIndex) != result::kDriveOk) return result::kDriveOpenFailed;
    platform::StorageDevice* device = handle.Device();

    const auto number = device->GetDeviceNumber();
    if (!number) return result::kDriveOpenFailed;
    out.deviceNumber = static_cast<int32_t>(number->deviceNumber);

    if (handle.BehindUsbBridge()) {
        _USBID_LIST usb{};
        if (!FindUsbDevice(out.deviceNumber, usb, env.sources.get()) ||
            !IsUsbBridgeAllowed(static_cast<uint32_t>(usb.vendorId), static_cast<uint32_t>(usb.productId),
                                access.driveList.File()))
            return result::kDriveOpenFailed;
    }

    if (GetStorageBusType(handle) != platform::kBusNvme) {
        const int code = AtaIdentifyDevice(access, std::span<uint8_t, 512>(out.identify), &handle);
        if (code != result::kDriveOk) return code;
    }

    const auto partition = device->GetPartitionInfo();
    if (!partition) return result::kDriveOpenFailed;

    const auto space = volumes.FreeSpace(letter);
    if (!space || space->bytesPerSector == 0) return result::kDriveOpenFailed;
    _DRIVE_VOLUME& v = out.volume;
    v.letterIndex = letterIndex;
    v.bytesPerSector = space->bytesPerSector;
    v.sectorsPerCluster = space->sectorsPerCluster;
    v.firstSector = partition->startingOffset / space->bytesPerSector;
    v.sectorCount = partition->partitionLength / space->bytesPerSector;
    v.partitionType = partition->partitionType;
    v.bootIndicator = partition->bootIndicator ? 1 : 0;

    if (const auto bytes = volumes.FreeSpaceEx(letter)) {
        v.freeBytes = bytes->freeBytesAvailable;
        v.totalBytes = bytes->totalBytes;
    } else {
        v.freeBytes = v.totalBytes = partition->partitionLength;
    }
    return result::kDriveOk;
}

int GetDrivePartitions(CDriveAccess& access, int diskNumber, std::vector<_DEVICE_PARTITION>& out,
                       const DriveEnvironment& environment) {
    const DriveEnvironment env = WithVolumes(environment);
    // Letters whose volume lies on another disk would be described only to
    // be dropped: they are not asked (their disks get no command from here).
    const platform::VolumeTable& volumes = *env.sources->volumes;
    for (int letter = 0; letter < 26; ++letter) {
        const platform::Volume* v = volumes.Find(static_cast<char>('A' + letter));
        if (!v || v->diskNumber != static_cast<uint32_t>(diskNumber)) continue;
        _DEVICE_PARTITION p;
        if (!Succeeded(GetVolumeInfo(p, access, letter, env))) continue;
        if (p.deviceNumber == diskNumber && p.volume.fileSystem == kFsNtfs) out.push_back(p);
    }
    return result::kDriveOk;
}

std::vector<_DEVICE_PARTITION> ListNtfsVolumes(int diskNumber) {
    std::vector<_DEVICE_PARTITION> volumes;
    if (diskNumber >= 0 && diskNumber < kMaxDrives) {
        CDriveAccess access;
        GetDrivePartitions(access, diskNumber, volumes);
    }
    return volumes;
}

}  // namespace care
