// USB storage disks: which physical drives sit on USB, with their USB vendor
// and product ids and a friendly name. The walk visits the physical drives
// in number order (real disks on a USB host, and virtual USB drives) and
// takes what the storage layer reports for each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace care::platform {
class PhysicalDrives;
}  // namespace care::platform

namespace care {

inline constexpr int kMaxUsbStorageNodes = 24;        // nodes examined per list
inline constexpr std::size_t kUsbInterfacePathChars = 260;
inline constexpr std::size_t kUsbFriendlyNameChars = 261;

#pragma pack(push, 1)
struct _USBID_LIST {
    int32_t diskNumber;
    int32_t vendorId;
    int32_t productId;
    char16_t friendlyName[kUsbFriendlyNameChars];
};
#pragma pack(pop)

static_assert(sizeof(_USBID_LIST) == 534);
static_assert(offsetof(_USBID_LIST, productId) == 8);
static_assert(offsetof(_USBID_LIST, friendlyName) == 12);

// A place in the walk; 0 starts from the beginning and marks its end.
using UsbDevNode = uint32_t;

// The next USB storage disk after `after`: its ids (0 when the USB device
// does not report them), its interface path ("\\.\PhysicalDrive<n>") and
// friendly name; 0 when no such disk is left. The disks are those of
// `drives` when given, else those present now.
UsbDevNode FindUsbStorageDevNode(int32_t& vendorId, int32_t& productId, UsbDevNode after,
                                 std::span<char16_t, kUsbInterfacePathChars> interfacePath,
                                 std::span<char16_t, kUsbFriendlyNameChars> friendlyName,
                                 const platform::PhysicalDrives* drives = nullptr);

// Refills `list` with the USB storage disks whose medium is not removable
// (disks behind a USB bridge; sticks are left out), examining at most
// kMaxUsbStorageNodes nodes, of `drives` when given.
void BuildUsbDeviceList(std::vector<_USBID_LIST>& list, const platform::PhysicalDrives* drives = nullptr);

struct DriveSources;

// 1 and the entry when disk `diskNumber` is in the USB device list, else 0.
// The list is built afresh, or once per `sources` (a refresh or a request)
// and kept there for the next drive that asks.
int FindUsbDevice(int diskNumber, _USBID_LIST& entry, DriveSources* sources = nullptr);

}  // namespace care
