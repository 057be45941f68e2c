// File system, cluster geometry and free space of a volume.
#include <sys/statvfs.h>

#include <algorithm>
#include <vector>

#include "platform/volumes/volume_table.h"
#include "platform/volumes/volumes.h"

namespace care::platform {

namespace {

// Floor for the read size: no geometry, or a sector size below 512, falls back to 512.
constexpr uint32_t kDefaultSectorSize = 512;

std::optional<struct statvfs> StatMount(const Volume& v) {
    struct statvfs st {};
    if (statvfs(v.mountPoint.c_str(), &st) != 0) return std::nullopt;
    return st;
}

// `disk` is the volume's disk, opened.
std::optional<VolumeFileSystem> FileSystemOf(const Volume& v, std::unique_ptr<StorageDevice> disk) {
    if (!disk) return std::nullopt;
    // Raw disks read whole sectors only.
    const auto geometry = disk->GetGeometry();
    const uint32_t sectorSize =
        geometry && geometry->bytesPerSector >= kDefaultSectorSize ? geometry->bytesPerSector : kDefaultSectorSize;
    std::vector<uint8_t> sector(sectorSize);
    // The boot sector is read at the partition's starting byte offset on the disk. A failed read
    // gives no file system.
    if (disk->Read(v.partition.startingOffset, sector) != IoError::None) return std::nullopt;

    const BootSectorInfo boot = ParseBootSector(sector);
    VolumeFileSystem fs;
    fs.kind = boot.kind;
    fs.serialNumber = boot.serialNumber;
    // A recognised boot sector supplies the geometry itself, and the mount is not consulted.
    if (boot.kind != FileSystemKind::Other) {
        fs.name = FileSystemName(boot.kind);
        fs.bytesPerSector = boot.bytesPerSector;
        fs.sectorsPerCluster = boot.sectorsPerCluster;
        return fs;
    }
    // Other file systems: the disk's sector and the mount's block size.
    fs.name = v.mountType;
    fs.bytesPerSector = sectorSize;
    const auto st = StatMount(v);
    // The cluster size comes from the fragment size: 4096 over 512-byte sectors gives 8. A
    // fragment smaller than a sector gives 0, which is raised to 1, and a failed statvfs also
    // gives 1.
    fs.sectorsPerCluster = st ? std::max<uint32_t>(1, static_cast<uint32_t>(st->f_frsize / fs.bytesPerSector)) : 1;
    return fs;
}

}  // namespace

// Each of these reads a whole new VolumeTable just for this one question.
std::optional<VolumeFileSystem> GetVolumeFileSystem(char letter) { return VolumeTable::Read().FileSystem(letter); }

std::optional<DiskFreeSpace> GetDiskFreeSpace(char letter) { return VolumeTable::Read().FreeSpace(letter); }

std::optional<DiskFreeSpaceEx> GetDiskFreeSpaceEx(char letter) { return VolumeTable::Read().FreeSpaceEx(letter); }

std::optional<VolumeFileSystem> VolumeTable::FileSystem(char letter) const {
    const Volume* v = Find(letter);
    // OpenDisk's error is discarded. A disk that did not open reaches FileSystemOf as null and
    // gives nullopt.
    return v ? FileSystemOf(*v, OpenDisk(v->diskNumber)) : std::nullopt;
}

std::optional<DiskFreeSpace> VolumeTable::FreeSpace(char letter) const {
    const Volume* v = Find(letter);
    if (!v) return std::nullopt;
    const auto fs = FileSystemOf(*v, OpenDisk(v->diskNumber));
    const auto st = StatMount(*v);
    // A zero sector size or cluster count is rejected, so the cluster size divided by below is
    // never zero.
    if (!fs || !st || fs->bytesPerSector == 0 || fs->sectorsPerCluster == 0) return std::nullopt;
    const uint64_t cluster = static_cast<uint64_t>(fs->bytesPerSector) * fs->sectorsPerCluster;
    DiskFreeSpace space;
    space.bytesPerSector = fs->bytesPerSector;
    space.sectorsPerCluster = fs->sectorsPerCluster;
    // Bytes are converted to whole clusters, rounding down. For example, 1000 blocks of 4096 bytes
    // with 8 * 512-byte clusters give 1000 clusters.
    space.freeClusters = st->f_bavail * st->f_frsize / cluster;
    space.totalClusters = st->f_blocks * st->f_frsize / cluster;
    return space;
}

std::optional<DiskFreeSpaceEx> VolumeTable::FreeSpaceEx(char letter) const {
    const Volume* v = Find(letter);
    if (!v) return std::nullopt;
    const auto st = StatMount(*v);
    if (!st) return std::nullopt;
    DiskFreeSpaceEx space;
    // f_bavail leaves out blocks reserved for privileged use and f_bfree includes them, so
    // freeBytesAvailable can be smaller than totalFreeBytes.
    space.freeBytesAvailable = static_cast<uint64_t>(st->f_bavail) * st->f_frsize;
    space.totalBytes = static_cast<uint64_t>(st->f_blocks) * st->f_frsize;
    space.totalFreeBytes = static_cast<uint64_t>(st->f_bfree) * st->f_frsize;
    return space;
}

}  // namespace care::platform
