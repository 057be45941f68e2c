// A virtual drive as a whole disk behind the storage interface: the image,
// the ATA device (flavours that have one), the SCSI face, and what the
// storage property queries report for the flavour.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "platform/storage/device.h"
#include "platform/storage/nvme_translation.h"
#include "platform/storage/virtual/ata_device.h"
#include "platform/storage/virtual/command_log.h"
#include "platform/storage/virtual/disk_image.h"
#include "platform/storage/virtual/drive_clock.h"
#include "platform/storage/virtual/drive_config.h"
#include "platform/storage/virtual/scsi_device.h"

namespace care::platform::vdrive {

class VirtualDisk final : public StorageDevice {
public:
    static std::unique_ptr<VirtualDisk> Open(DriveConfig config, DriveClock clock, IoError* error = nullptr);
    ~VirtualDisk() override;

    PassThroughResult AtaPassThroughDirect(AtaPassThrough& req) override;
    PassThroughResult ScsiPassThroughDirect(ScsiPassThrough& req) override;
    PassThroughResult NvmeAdminPassThrough(NvmeAdminCommand& cmd) override;
    std::optional<DeviceProperty> QueryDeviceProperty() override;
    std::optional<AdapterProperty> QueryAdapterProperty() override;
    std::optional<DeviceNumber> GetDeviceNumber() override;
    std::optional<Geometry> GetGeometry() override;
    std::optional<uint64_t> GetLength() override;
    std::optional<PartitionInfo> GetPartitionInfo() override;
    std::vector<PartitionInfo> GetPartitionTable() override;
    bool UpdateProperties() override;
    IoError Read(uint64_t offset, std::span<uint8_t> out) override;
    IoError Write(uint64_t offset, std::span<const uint8_t> in) override;
    IoError LockVolume() override;
    IoError DismountVolume() override;
    IoError UnlockVolume() override;

    // Whether the drive is still attached: a drive taken off the list is
    // gone, as an unplugged disk is, and its open handles answer DeviceGone.
    void SetPresence(std::function<bool()> present);

    // Physical drive number the dispatcher gave this drive (reported by
    // GetDeviceNumber; defaults to N of the [Drive<N>] section).
    void SetDeviceNumber(uint32_t number);

    const DriveConfig& config() const { return config_; }

private:
    VirtualDisk(DriveConfig config, DriveClock clock);
    IoError CheckRange(uint64_t offset, std::size_t length) const;
    bool Gone() const { return present_ && !present_(); }
    PassThroughResult ScsiUnlocked(ScsiPassThrough& req);
    PassThroughResult NvmeAdminUnlocked(NvmeAdminCommand& cmd);

    std::mutex mutex_;
    DriveConfig config_;
    DriveClock clock_;
    CommandLog log_;
    std::unique_ptr<DiskImage> image_;
    std::unique_ptr<AtaDevice> ata_;
    std::unique_ptr<ScsiDevice> scsi_;
    uint32_t number_ = 0;
    std::function<bool()> present_;
    std::unique_ptr<NvmeScsiTranslator> nvme_;   // the SCSI face of the NVMe flavour
};

}  // namespace care::platform::vdrive
