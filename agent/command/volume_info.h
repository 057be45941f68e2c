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
#include "common/drive_volume.h"

namespace care {

#pragma pack(push, 1)
struct _DEVICE_PARTITION {
    int32_t deviceNumber;         // physical disk number
    uint8_t reserved0[4];
    _DRIVE_VOLUME volume;
    uint8_t identify[512];        // IDENTIFY DEVICE data of the disk; zero for NVMe
    uint8_t reserved1[8];
};
#pragma pack(pop)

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

// The NTFS volumes of a served disk, on a handle of their own; none for a
// number outside 0 to kMaxDrives - 1.
std::vector<_DEVICE_PARTITION> ListNtfsVolumes(int diskNumber);

}  // namespace care
