// The element of the user programs' drive arrays: the service's answer to
// the drive-information request, then what the window adds to it (the row
// image of the drive lists, the firmware update offer and the drive's two
// SMART pages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/drive_info_reply.h"

namespace care::desk {

inline constexpr std::size_t kFwUrlChars = 261;
inline constexpr std::size_t kFwVersionChars = 9;
inline constexpr int kMaxDisks = 32;

#pragma pack(push, 1)
struct _DRIVE_INFO_EX {
    _DRIVE_INFO_REPLY reply;                // as the service sent it, untouched
    int32_t rowImage;                       // image index of the row in the drive lists, -1 none
    uint32_t firmwareUpdate;                // 1: the update list offers newer firmware
    char16_t firmwareUrl[kFwUrlChars];
    char16_t latestFirmware[kFwVersionChars];
    uint8_t smartData[512];                 // SMART READ DATA (D0h)
    uint8_t smartThresholds[512];           // SMART READ THRESHOLDS (D1h)
};
#pragma pack(pop)

static_assert(sizeof(_DRIVE_INFO_EX) == 4808);
static_assert(offsetof(_DRIVE_INFO_EX, rowImage) == 3236);
static_assert(offsetof(_DRIVE_INFO_EX, firmwareUpdate) == 3240);
static_assert(offsetof(_DRIVE_INFO_EX, firmwareUrl) == 3244);
static_assert(offsetof(_DRIVE_INFO_EX, latestFirmware) == 3766);
static_assert(offsetof(_DRIVE_INFO_EX, smartData) == 3784);
static_assert(offsetof(_DRIVE_INFO_EX, smartThresholds) == 4296);

int32_t RowImage(const _DRIVE_INFO_EX& element);
void SetRowImage(_DRIVE_INFO_EX& element, int32_t index);

using DriveArray = std::vector<_DRIVE_INFO_EX>;

}  // namespace care::desk
