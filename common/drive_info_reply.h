// The answer of the drive-information request (code 0): the drive record
// followed by the volumes that lie on the drive. A wire record shared by the
// service, which fills it, and the user programs, which keep it as the head
// of each element of their drive arrays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/drive_info.h"
#include "common/drive_volume.h"

namespace care {

inline constexpr int32_t kReplyMaxVolumes = 32;

#pragma pack(push, 1)
struct _DRIVE_INFO_REPLY {
    _DRIVE_INFO info;
    int32_t volumeCount;                        // entries used, at most kReplyMaxVolumes
    _DRIVE_VOLUME volumes[kReplyMaxVolumes];    // bytes 8-71 of each volume's _DEVICE_PARTITION
};
#pragma pack(pop)

static_assert(sizeof(_DRIVE_INFO_REPLY) == 3236);
static_assert(offsetof(_DRIVE_INFO_REPLY, volumeCount) == 1184);
static_assert(offsetof(_DRIVE_INFO_REPLY, volumes) == 1188);

// Offset of the reply in the request-0 record.
inline constexpr std::size_t kDriveInfoReplyOffset = 16;

}  // namespace care
