// A volume opened as a storage device ("\\.\X:"): reads and writes address
// the partition's bytes, the partition queries describe the partition, and
// pass-through commands and device properties go to the disk below, as they
// do through a volume handle elsewhere.
#pragma once

#include <memory>

#include "platform/storage/storage.h"
#include "platform/volumes/volume_lock.h"
#include "platform/volumes/volumes.h"

namespace care::platform {

class VolumeDevice final : public StorageDevice {
public:
    VolumeDevice(Volume volume, std::unique_ptr<StorageDevice> disk);
    // Closing the volume releases its lock.
    ~VolumeDevice() override = default;

    PassThroughResult AtaPassThroughDirect(AtaPassThrough& req) override { return disk_->AtaPassThroughDirect(req); }
    PassThroughResult ScsiPassThroughDirect(ScsiPassThrough& req) override { return disk_->ScsiPassThroughDirect(req); }
    std::optional<DeviceProperty> QueryDeviceProperty() override { return disk_->QueryDeviceProperty(); }
    std::optional<AdapterProperty> QueryAdapterProperty() override { return disk_->QueryAdapterProperty(); }
    PassThroughResult NvmeAdminPassThrough(NvmeAdminCommand& cmd) override { return disk_->NvmeAdminPassThrough(cmd); }
    bool UpdateProperties() override { return disk_->UpdateProperties(); }

    // Disk number and partition number.
    std::optional<DeviceNumber> GetDeviceNumber() override;
    // The disk's geometry with the cylinders that the partition spans.
    std::optional<Geometry> GetGeometry() override;
    std::optional<uint64_t> GetLength() override { return volume_.partition.partitionLength; }
    std::optional<PartitionInfo> GetPartitionInfo() override { return volume_.partition; }
    // A volume has no partition table of its own.
    std::vector<PartitionInfo> GetPartitionTable() override { return {}; }

    // Offsets are relative to the partition; nothing outside it is reached.
    IoError Read(uint64_t offset, std::span<uint8_t> out) override;
    IoError Write(uint64_t offset, std::span<const uint8_t> in) override;

    // Busy when the volume is swap, mounted more than once, or has open
    // files or working directories; the volume stays mounted.
    IoError LockVolume() override;
    // syncfs on the volume's mount.
    IoError FlushVolumeBuffers() override;
    // Unmounts every mount of the volume (Busy while in use); a locked volume
    // is then held exclusively until unlocked.
    IoError DismountVolume() override;
    // InvalidArgument when not locked.
    IoError UnlockVolume() override;

    const Volume& volume() const { return volume_; }

private:
    bool InPartition(uint64_t offset, std::size_t size) const;

    Volume volume_;
    std::unique_ptr<StorageDevice> disk_;
    bool locked_ = false;
    ExclusiveDevice held_;
};

}  // namespace care::platform
