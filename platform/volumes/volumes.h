// Volumes as the drive layer sees them: a mounted file system on a partition
// of a physical drive (/dev/sdXN, /dev/nvmeXnYpZ, or a whole unpartitioned
// disk), or on a loop device whose backing file is a virtual drive's image at
// one of its partitions. Each volume has a drive letter (platform/
// drive_letters.h) and opens as a StorageDevice ("\\.\X:").
//
// platform/volumes/ stands in for the volume functions (logical drives,
// drive types, volume information, free space) and for volume handles with
// their lock and dismount. It stands on storage/ and settings/; storage/
// never includes it. A caller asking many questions reads one VolumeTable
// (volume_table.h) and asks it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage/storage.h"
#include "platform/volumes/volume_boot_sector.h"

namespace care::platform {

struct Volume {
    char letter = 0;                     // 'C'..'Z'
    std::string id;                      // the medium's identity (see medium_id.h), else formerId
    std::string formerId;                // "<disk path>@<byte offset>", as letters were once remembered
    std::filesystem::path mountPoint;
    std::filesystem::path devicePath;    // the mounted block device: /dev/sda1, /dev/loop3
    uint32_t major = 0, minor = 0;       // its device number
    std::string mountType;               // as mounted: ext4, fuseblk...
    uint32_t diskNumber = 0;             // physical drive number
    std::string diskPath;                // /dev/sda, or the virtual drive's image
    PartitionInfo partition;             // where the volume lies on the disk
};

// Mounted volumes with their letters, in letter order. Gives letters to new
// volumes (and remembers them).
std::vector<Volume> ListVolumes();

// The volume with this letter (either case), if mounted.
std::optional<Volume> FindVolume(char letter);

// Mask of the letters of the mounted volumes: bit k = letter 'A' + k.
uint32_t GetLogicalDrives();

// Opens "\\.\X:": the volume's partition, with the disk's pass-through and
// properties behind it. NotFound when no volume has the letter.
std::unique_ptr<StorageDevice> OpenVolumeByLetter(char letter, IoError* error = nullptr);

// Kinds of root path, as the drive-type query reports them.
enum DriveType : uint32_t { kDriveUnknown = 0, kDriveNoRootDir = 1, kDriveRemovable = 2, kDriveFixed = 3 };

// Removable when the disk reports a removable medium (a USB stick), fixed
// otherwise; kDriveNoRootDir when no volume has the letter.
uint32_t GetDriveType(char letter);

struct VolumeFileSystem {
    FileSystemKind kind = FileSystemKind::Other;
    std::string name;               // "NTFS", "FAT32"...; the mount type for other file systems
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint64_t serialNumber = 0;
};

// File system of the volume from its boot sector; cluster geometry from the
// boot sector, or from the mount for file systems without one we know.
std::optional<VolumeFileSystem> GetVolumeFileSystem(char letter);

struct DiskFreeSpace {
    uint32_t sectorsPerCluster = 0;
    uint32_t bytesPerSector = 0;
    uint64_t freeClusters = 0;      // available to the caller
    uint64_t totalClusters = 0;
};
std::optional<DiskFreeSpace> GetDiskFreeSpace(char letter);

struct DiskFreeSpaceEx {
    uint64_t freeBytesAvailable = 0;   // to the caller
    uint64_t totalBytes = 0;
    uint64_t totalFreeBytes = 0;
};
std::optional<DiskFreeSpaceEx> GetDiskFreeSpaceEx(char letter);

// Writes what the file system of `volume` still holds in memory down to its
// device (syncfs on its mount), so a reader of the device underneath sees
// the allocation as the file system does. False when the flush failed.
bool FlushVolume(const Volume& volume);

}  // namespace care::platform
