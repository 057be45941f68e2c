// Kernel device notifications (uevents) of USB devices and disks, read from
// a netlink socket. Shared by the service's dispatcher and the windows of
// the user programs, which each poll the socket on their own loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace care::platform {

enum DeviceEventType : uint32_t {
    kDeviceNodesChanged = 7, kDeviceArrival = 0x8000, kDeviceRemoveComplete = 0x8004,
};

// A non-blocking socket bound to the kernel's uevent group; -1 where this
// machine delivers none (containers). The caller closes it.
int OpenUeventSocket();

// A uevent message: "ACTION@DEVPATH\0KEY=VALUE\0..."; maps the ones about
// USB devices and disks to a device event type.
std::optional<uint32_t> DeviceEventOf(const char* msg, std::size_t len);

// One device event: its type and the device's kernel name ("sdb", "loop3";
// empty for a USB device, and for the change reported when the kernel
// dropped messages, which may have been about anything).
struct DeviceEvent {
    uint32_t type = kDeviceNodesChanged;
    std::string disk;
};

std::optional<DeviceEvent> ParseDeviceEvent(const char* msg, std::size_t len);

// Reads every message waiting on `fd` and calls `onEvent` for each that
// maps to a device event.
void DrainDeviceEvents(int fd, const std::function<void(uint32_t type)>& onEvent);
void DrainDeviceEvents(int fd, const std::function<void(const DeviceEvent&)>& onEvent);

}  // namespace care::platform
