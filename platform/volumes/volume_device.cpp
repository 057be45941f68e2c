/*
 * Presents one volume as a storage device on top of its disk. Reads and writes are bounds-checked
 * against the partition and shifted by its starting offset. LockVolume, DismountVolume and
 * UnlockVolume share the locked_ flag and the held_ device. A lock taken while the volume is
 * unmounted, or a dismount after locking, opens the device exclusively, and unlocking releases it.
 */
#include "platform/volumes/volume_device.h"

#include <algorithm>

#include "platform/volumes/volume_mounts.h"

namespace care::platform {

VolumeDevice::VolumeDevice(Volume volume, std::unique_ptr<StorageDevice> disk)
    : volume_(std::move(volume)), disk_(std::move(disk)) {}

std::optional<DeviceNumber> VolumeDevice::GetDeviceNumber() {
    return DeviceNumber{7, volume_.diskNumber, volume_.partition.partitionNumber};
}

std::optional<Geometry> VolumeDevice::GetGeometry() {
    auto g = disk_->GetGeometry();
    if (!g) return std::nullopt;
    const uint64_t cylinder = static_cast<uint64_t>(g->tracksPerCylinder) * g->sectorsPerTrack * g->bytesPerSector;
    // The partition length is divided by the bytes in one cylinder; if any geometry factor is
    // zero, the result is 0 cylinders instead of a division by zero.
    g->cylinders = cylinder ? static_cast<int64_t>(volume_.partition.partitionLength / cylinder) : 0;
    return g;
}

bool VolumeDevice::InPartition(uint64_t offset, std::size_t size) const {
    const uint64_t length = volume_.partition.partitionLength;
    // Testing offset <= length first lets the subtraction stand in for offset + size, which could
    // overflow; e.g. a 1 MiB partition accepts offset 1 MiB with size 0 but not with size 1.
    return offset <= length && size <= length - offset;
}

IoError VolumeDevice::Read(uint64_t offset, std::span<uint8_t> out) {
    if (!InPartition(offset, out.size())) return IoError::InvalidArgument;
    return disk_->Read(volume_.partition.startingOffset + offset, out);
}

IoError VolumeDevice::Write(uint64_t offset, std::span<const uint8_t> in) {
    if (!InPartition(offset, in.size())) return IoError::InvalidArgument;
    return disk_->Write(volume_.partition.startingOffset + offset, in);
}

IoError VolumeDevice::FlushVolumeBuffers() { return FlushVolume(volume_) ? IoError::None : IoError::Failed; }

IoError VolumeDevice::LockVolume() {
    if (locked_) return IoError::None;
    if (IsSwapDevice(volume_.major, volume_.minor)) return IoError::Busy;
    const auto mounts = MountsOfDevice(ReadMountTable(), volume_.major, volume_.minor);
    if (mounts.size() > 1) return IoError::Busy;
    bool unmounted = mounts.empty();
    if (!mounts.empty()) {
        if (const IoError e = ProbeMountIdle(mounts.front().mountPoint, &unmounted); e != IoError::None) return e;
    }
    // Not mounted (any longer): holding the device keeps others out.
    if (unmounted) {
        if (const IoError e = held_.Open(volume_.devicePath); e != IoError::None) return e;
    }
    locked_ = true;
    return IoError::None;
}

IoError VolumeDevice::DismountVolume() {
    auto mounts = MountsOfDevice(ReadMountTable(), volume_.major, volume_.minor);
    // Later mounts may sit inside earlier ones.
    std::reverse(mounts.begin(), mounts.end());
    for (const auto& m : mounts)
        if (const IoError e = Unmount(m.mountPoint); e != IoError::None) return e;
    // A volume locked while still mounted holds no device yet; once its mounts are gone, it is
    // opened exclusively here.
    if (locked_ && !held_.held()) return held_.Open(volume_.devicePath);
    return IoError::None;
}

IoError VolumeDevice::UnlockVolume() {
    if (!locked_) return IoError::InvalidArgument;
    held_.Release();
    locked_ = false;
    return IoError::None;
}

}  // namespace care::platform
