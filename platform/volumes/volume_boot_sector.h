// What a volume's first sector says about its file system: the kind (NTFS,
// exFAT, FAT12/16/32 by cluster count, as the FAT driver decides it) and the
// cluster geometry. The kind comes from here and not from the mount type,
// because an NTFS volume served by a FUSE driver is mounted as "fuseblk".
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace care::platform {

// Values of the file-system field of the volume record.
enum class FileSystemKind : int32_t { Fat12 = 0, Fat16 = 1, Fat32 = 2, Ntfs = 3, ExFat = 4, Other = 5 };

struct BootSectorInfo {
    FileSystemKind kind = FileSystemKind::Other;
    uint32_t bytesPerSector = 0;      // 0 for Other
    uint32_t sectorsPerCluster = 0;   // 0 for Other
    uint64_t totalSectors = 0;        // sectors of the file system
    uint32_t hiddenSectors = 0;       // sectors before the volume, as the BPB records them
    uint64_t serialNumber = 0;
};

// Reads the boot sector (at least 512 bytes; a shorter span gives Other).
// Fields that are out of range make the sector "Other" rather than trusted.
BootSectorInfo ParseBootSector(std::span<const uint8_t> sector);

// "FAT12", "FAT16", "FAT32", "NTFS", "exFAT"; empty for Other.
std::string FileSystemName(FileSystemKind kind);

}  // namespace care::platform
