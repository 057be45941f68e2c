// Description of one volume (drive letter): the disk it lies on, where its
// partition starts, its size, cluster geometry, free space and file system,
// with the disk's IDENTIFY data. The service's drive table keeps the NTFS
// volumes of each served disk (GetDrivePartitions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "agent/command/drive_access.h"
#include "agent/command/drive_environment.h"

namespace care {

// File-system field of a volume.
inline constexpr int32_t kFsFat12 = 0;
inline constexpr int32_t kFsFat16 = 1;
inline constexpr int32_t kFsFat32 = 2;
inline constexpr int32_t kFsNtfs = 3;
inline constexpr int32_t kFsExFat = 4;
inline constexpr int32_t kFsOther = 5;

#pragma pack(push, 1)
// The volume entry that the drive-information reply carries.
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

struct _DEVICE_PARTITION {
    int32_t deviceNumber;         // physical disk number
    uint8_t reserved0[4];
    _DRIVE_VOLUME volume;
    uint8_t identify[512];        // IDENTIFY DEVICE data of the disk; zero for NVMe
    uint8_t reserved1[8];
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
static_assert(sizeof(_DEVICE_PARTITION) == 592);
static_assert(offsetof(_DEVICE_PARTITION, volume) == 8);
static_assert(offsetof(_DEVICE_PARTITION, volume) + offsetof(_DRIVE_VOLUME, fileSystem) == 64);
static_assert(offsetof(_DEVICE_PARTITION, identify) == 72);
static_assert(offsetof(_DEVICE_PARTITION, reserved1) == 584);

// Describes the fixed volume with letter index `letterIndex` (0 = A). 0; 5
// when the letter is no fixed volume, cannot be opened or queried, or lies
// behind a USB bridge that is not served; or the failing IDENTIFY's code.
// The record is zero-filled first and keeps what was filled on failure. The
// volume is opened on a handle of its own, through `environment`.
int GetVolumeInfo(_DEVICE_PARTITION& out, CDriveAccess& access, int letterIndex,
                  const DriveEnvironment& environment = DefaultDriveEnvironment());

// Appends the NTFS volumes of disk `diskNumber` (letters A to Z in order) to
// `out`. Returns 0.
int GetDrivePartitions(CDriveAccess& access, int diskNumber, std::vector<_DEVICE_PARTITION>& out,
                       const DriveEnvironment& environment = DefaultDriveEnvironment());

}  // namespace care
