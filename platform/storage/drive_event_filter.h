// Which device events can concern the drives the suite lists, as a device
// notification registered for disks and USB devices delivers them: USB
// devices (a stick or bridge may come), real disks (sd*, nvme*n*), and loop
// devices over a listed virtual drive's image (its volumes). Other loop
// devices, device-mapper, md, ram and zram disks never become drives or
// volumes: the service need not look at the drives again for them.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "platform/system/device_events.h"

namespace care::platform {

class DriveEventFilter {
public:
    // `sysBlock` is where the kernel's block devices are listed (tests may
    // hand another); the virtual drives are those of the current list.
    explicit DriveEventFilter(std::filesystem::path sysBlock = "/sys/block");

    bool Concerns(const DeviceEvent& e);

private:
    bool BacksListedImage(const std::string& loop) const;

    std::filesystem::path sysBlock_;
    // Loop devices last seen over a listed image: their detaching concerns
    // us although the image is no longer named then.
    std::set<std::string> loops_;
};

}  // namespace care::platform
