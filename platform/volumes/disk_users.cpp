#include "platform/volumes/disk_users.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>

#include "platform/volumes/volume_lock.h"
#include "platform/volumes/volume_place.h"

namespace care::platform {

namespace fs = std::filesystem;

namespace {

std::optional<DeviceNumberPair> ReadDeviceNumber(const fs::path& devFile) {
    std::ifstream in(devFile);
    std::string text;
    std::getline(in, text);
    DeviceNumberPair n;
    if (std::sscanf(text.c_str(), "%u:%u", &n.major, &n.minor) != 2) return std::nullopt;
    return n;
}

// An exclusive open fails with EBUSY while the device is mounted or held
// exclusively elsewhere; the probe lets go at once.
bool HeldExclusively(const fs::path& node) {
    const int fd = open(node.c_str(), O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return false;
    }
    return errno == EBUSY;
}

}  // namespace

std::vector<std::string> BusyDevicesOnDisk(uint32_t diskNumber, const std::vector<PhysicalDriveEntry>& drives,
                                           const std::vector<MountEntry>& mounts,
                                           const std::vector<DeviceNumberPair>& own, const fs::path& sysRoot,
                                           const fs::path& devRoot) {
    std::vector<std::string> busy;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(sysRoot / "class" / "block", ec)) {
        const auto number = ReadDeviceNumber(entry.path() / "dev");
        if (!number) continue;
        const auto place = LocateBlockDevice(number->major, number->minor, drives, sysRoot);
        if (!place || place->diskNumber != diskNumber) continue;
        // The drive's own node is what the caller opens.
        if (fs::path("/dev") / place->name == place->diskPath) continue;
        const bool mine = std::any_of(own.begin(), own.end(), [&](const DeviceNumberPair& o) {
            return o.major == number->major && o.minor == number->minor;
        });
        if (mine) continue;
        if (!MountsOfDevice(mounts, number->major, number->minor).empty() ||
            IsSwapDevice(number->major, number->minor) || HeldExclusively(devRoot / place->name))
            busy.push_back(place->name);
    }
    std::sort(busy.begin(), busy.end());
    return busy;
}

}  // namespace care::platform
