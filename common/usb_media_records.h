// Wire records of the USB media requests: the USB drive list that request 10
// answers, one entry per USB disk the service would let a client write.
#pragma once

#include <cstddef>
#include <cstdint>

namespace care {

inline constexpr int kUsbListCapacity = 32;
inline constexpr std::size_t kUsbPathChars = 261;

#pragma pack(push, 1)
struct _USB_DRIVE_INFO {
    char16_t devicePath[kUsbPathChars];   // the disk's interface path
    char16_t friendlyName[kUsbPathChars];
    // Low 32 bits of the last LBA as READ CAPACITY(16) returns it: one less
    // than the sector count.
    uint32_t lastSector;
    uint32_t blockLength;   // bytes
    uint32_t letterMask;    // bit k for each volume of the disk with letter index k
};

struct _USB_DRIVE_LIST {
    int32_t reserved;
    int32_t count;
    _USB_DRIVE_INFO entries[kUsbListCapacity];
};
#pragma pack(pop)

static_assert(sizeof(_USB_DRIVE_INFO) == 1056);
static_assert(offsetof(_USB_DRIVE_INFO, friendlyName) == 522 && offsetof(_USB_DRIVE_INFO, lastSector) == 1044 &&
              offsetof(_USB_DRIVE_INFO, blockLength) == 1048 && offsetof(_USB_DRIVE_INFO, letterMask) == 1052);
static_assert(sizeof(_USB_DRIVE_LIST) == 33800);
static_assert(offsetof(_USB_DRIVE_LIST, count) == 4 && offsetof(_USB_DRIVE_LIST, entries) == 8);

}  // namespace care
