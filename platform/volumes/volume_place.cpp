/*
 * Locates a block device on one of the given drives through sysfs. /sys/dev/block/major:minor is
 * resolved to the device's directory. For a partition, the start is turned into a byte offset and
 * the parent directory becomes the disk. A loop disk is matched by its backing file against the
 * virtual drives' images, and any other disk by its /dev name against the real drives. Any
 * required sysfs value that cannot be read gives nullopt.
 */
#include "platform/volumes/volume_place.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

namespace care::platform {

namespace fs = std::filesystem;

namespace {

// Partition starts in sysfs count 512-byte units whatever the sector size.
constexpr uint64_t kSysfsSector = 512;

std::string ReadLine(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

std::optional<uint64_t> ReadNumber(const fs::path& p) {
    const std::string s = ReadLine(p);
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Only the leading digits count: text after them is ignored, while a line that starts with no
    // digit gives nullopt.
    if (ec != std::errc{} || s.empty()) return std::nullopt;
    return v;
}

bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // A path that does not exist, such as one ending in " (deleted)", sets ec and so counts as no
    // match.
    return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::optional<DevicePlace> LocateBlockDevice(uint32_t major, uint32_t minor, const std::vector<PhysicalDriveEntry>& drives,
                                             const fs::path& sysRoot) {
    std::error_code ec;
    const fs::path node =
        fs::canonical(sysRoot / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor)), ec);
    if (ec) return std::nullopt;

    DevicePlace place;
    place.name = node.filename().string();
    fs::path diskNode = node;
    if (fs::exists(node / "partition", ec)) {
        const auto start = ReadNumber(node / "start");
        if (!start) return std::nullopt;
        // For example, start 2048 gives 2048 * 512 = 1048576 bytes, even on a disk with 4096-byte
        // sectors.
        place.offset = *start * kSysfsSector;
        diskNode = node.parent_path();
    }
    const std::string diskName = diskNode.filename().string();
    // An unreadable diskseq leaves the field empty instead of failing the lookup.
    place.diskSeq = ReadLine(diskNode / "diskseq");

    if (fs::exists(diskNode / "loop", ec)) {
        // A deleted backing file reads "<path> (deleted)" and matches nothing.
        const fs::path backing = ReadLine(diskNode / "loop" / "backing_file");
        const auto loopOffset = ReadNumber(diskNode / "loop" / "offset");
        if (backing.empty() || !loopOffset) return std::nullopt;
        for (const auto& d : drives) {
            if (d.isVirtual && SameFile(d.devicePath, backing)) {
                place.diskNumber = d.number;
                place.diskPath = d.devicePath;
                // A partition of a loop device adds its start to the loop's offset in the image.
                // For example, 1048576 + 1048576 gives 2097152.
                place.offset += *loopOffset;
                return place;
            }
        }
        return std::nullopt;
    }
    for (const auto& d : drives) {
        // Real drives match by name only, so disk sda must be listed as /dev/sda.
        if (!d.isVirtual && d.devicePath == "/dev/" + diskName) {
            place.diskNumber = d.number;
            place.diskPath = d.devicePath;
            return place;
        }
    }
    return std::nullopt;
}

}  // namespace care::platform
