// The volume entry of the drive-information reply: where a volume's
// partition lies on the disk, its size, cluster geometry, free space and
// file system. A wire record shared by the service and the user programs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace care {

// File-system field of a volume.
inline constexpr int32_t kFsFat12 = 0;
inline constexpr int32_t kFsFat16 = 1;
inline constexpr int32_t kFsFat32 = 2;
inline constexpr int32_t kFsNtfs = 3;
inline constexpr int32_t kFsExFat = 4;
inline constexpr int32_t kFsOther = 5;

// The volume entry that the drive-information reply carries.
#pragma pack(push, 1)
struct _DRIVE_VOLUME {
    int32_t letterIndex;          // 0 = A
    uint8_t reserved0[4];
    uint64_t firstSector;         // partition start / bytes per sector
    uint32_t bytesPerSector;
    uint32_t sectorsPerCluster;
    uint64_t sectorCount;         // partition length / bytes per sector
    uint8_t partitionType;        // MBR type byte
    uint8_t bootIndicator;
    uint8_t reserved1[6];
    uint64_t freeBytes;           // available to the caller
    uint64_t totalBytes;
    int32_t fileSystem;           // kFsFat12 .. kFsOther
    uint8_t reserved2[4];
};
#pragma pack(pop)

static_assert(sizeof(_DRIVE_VOLUME) == 64);
static_assert(offsetof(_DRIVE_VOLUME, firstSector) == 8);
static_assert(offsetof(_DRIVE_VOLUME, bytesPerSector) == 16);
static_assert(offsetof(_DRIVE_VOLUME, sectorsPerCluster) == 20);
static_assert(offsetof(_DRIVE_VOLUME, sectorCount) == 24);
static_assert(offsetof(_DRIVE_VOLUME, partitionType) == 32);
static_assert(offsetof(_DRIVE_VOLUME, bootIndicator) == 33);
static_assert(offsetof(_DRIVE_VOLUME, freeBytes) == 40);
static_assert(offsetof(_DRIVE_VOLUME, totalBytes) == 48);
static_assert(offsetof(_DRIVE_VOLUME, fileSystem) == 56);

}  // namespace care
