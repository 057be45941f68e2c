#include "platform/volumes/disk_users.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>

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

std::string ReadLine(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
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

// One block device as sysfs shows it.
struct BlockDevice {
    std::string name;
    DeviceNumberPair number;
    std::string parent;    // the disk of a partition; empty for a disk
    std::string backing;   // the backing file or device of a loop device
    std::vector<std::string> holders;
};

std::vector<BlockDevice> ReadBlockDevices(const fs::path& sysRoot) {
    std::vector<BlockDevice> devices;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(sysRoot / "class" / "block", ec)) {
        const auto number = ReadDeviceNumber(entry.path() / "dev");
        if (!number) continue;
        BlockDevice d;
        d.name = entry.path().filename().string();
        d.number = *number;
        std::error_code e;
        const fs::path node = fs::canonical(entry.path(), e);
        if (!e && fs::exists(node / "partition", e)) d.parent = node.parent_path().filename().string();
        if (!e && fs::exists(node / "loop", e)) d.backing = ReadLine(node / "loop" / "backing_file");
        for (const auto& h : fs::directory_iterator(entry.path() / "holders", e))
            d.holders.push_back(h.path().filename().string());
        devices.push_back(std::move(d));
    }
    return devices;
}

bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// Whether a loop device's backing names one of the devices in `on`: by the
// device node's number, or by its /dev name when the node cannot be looked at.
bool BacksOnto(const std::string& backing, const std::set<std::string>& on, const std::vector<BlockDevice>& devices) {
    struct stat st {};
    const bool node = ::stat(backing.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    for (const auto& d : devices) {
        if (!on.count(d.name)) continue;
        if (node ? (::major(st.st_rdev) == d.number.major && ::minor(st.st_rdev) == d.number.minor)
                 : backing == "/dev/" + d.name)
            return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> BusyDevicesOnDisk(uint32_t diskNumber, const std::vector<PhysicalDriveEntry>& drives,
                                           const std::vector<MountEntry>& mounts,
                                           const std::vector<DeviceNumberPair>& own, const fs::path& sysRoot,
                                           const fs::path& devRoot) {
    const std::vector<BlockDevice> devices = ReadBlockDevices(sysRoot);
    const auto drive = std::find_if(drives.begin(), drives.end(), [&](const PhysicalDriveEntry& d) {
        return d.number == diskNumber;
    });

    // What lies on the drive directly: its partitions, loop devices over its
    // image, and their partitions.
    std::set<std::string> on;
    std::string diskNode;
    for (const auto& d : devices) {
        const auto place = LocateBlockDevice(d.number.major, d.number.minor, drives, sysRoot);
        if (!place || place->diskNumber != diskNumber) continue;
        on.insert(d.name);
        if (fs::path("/dev") / place->name == place->diskPath) diskNode = d.name;
    }
    if (drive != drives.end() && !drive->isVirtual) {
        const std::string name = fs::path(drive->devicePath).filename().string();
        for (const auto& d : devices)
            if (d.name == name) on.insert(diskNode = name);
    }
    // And what stands on those, however deep: devices the kernel lists as
    // their holders, partitions of anything found, and loop devices whose
    // backing is the image or any device found.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& d : devices) {
            if (on.count(d.name)) {
                for (const auto& h : d.holders) grew |= on.insert(h).second;
                continue;
            }
            const bool partOf = !d.parent.empty() && on.count(d.parent);
            const bool loopOver = !d.backing.empty() &&
                                  ((drive != drives.end() && drive->isVirtual && SameFile(drive->devicePath, d.backing)) ||
                                   BacksOnto(d.backing, on, devices));
            if (partOf || loopOver) grew |= on.insert(d.name).second;
        }
    }

    std::vector<std::string> busy;
    for (const auto& d : devices) {
        if (!on.count(d.name) || d.name == diskNode) continue;   // the drive's own node is what the caller opens
        const bool mine = std::any_of(own.begin(), own.end(), [&](const DeviceNumberPair& o) {
            return o.major == d.number.major && o.minor == d.number.minor;
        });
        if (mine) continue;
        if (!MountsOfDevice(mounts, d.number.major, d.number.minor).empty() ||
            IsSwapDevice(d.number.major, d.number.minor) || HeldExclusively(devRoot / d.name))
            busy.push_back(d.name);
    }
    std::sort(busy.begin(), busy.end());
    return busy;
}

}  // namespace care::platform
