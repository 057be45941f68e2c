// An open disk or volume and what was learned when it was opened (whether it
// sits behind a USB bridge, whether such drives are allowed), with the three
// senders: direct ATA, ATA wrapped in SAT for USB bridges, and plain SCSI.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "agent/command/ata_request.h"
#include "agent/command/drive_environment.h"
#include "agent/command/scsi_request.h"
#include "platform/storage/storage.h"

namespace care {

class CDriveHandle {
public:
    explicit CDriveHandle(DriveEnvironment environment = DefaultDriveEnvironment());
    ~CDriveHandle();
    CDriveHandle(const CDriveHandle&) = delete;
    CDriveHandle& operator=(const CDriveHandle&) = delete;

    // Opens "\\.\PhysicalDrive<number>" (byNumber) or the volume "\\.\<A+number>:".
    // 0 opened; 5 open failed; 255 a disk behind a USB bridge while UseUSB is 0
    // (the handle stays open). `device` receives the open device or nullptr.
    int Open(bool byNumber, int number, platform::StorageDevice** device = nullptr);
    // The same for a device path the caller supplies.
    int OpenPath(std::string_view path, platform::StorageDevice** device = nullptr);
    int Close();

    // Results: 0, 3 (no buffer), 4 (the drive reported an error), 7 (the
    // pass-through request failed), 255 (refused).
    int AtaPassThrough(_ATA_REQUEST& request);
    int SatPassThrough(_ATA_REQUEST& request);
    // Results: 0, 3, 4 (CHECK CONDITION), 6 (longer than the adapter allows), 255.
    int ScsiPassThrough(_SCSI_REQUEST& request);

    // What became of the last pass-through request on this handle (the kind
    // behind its result code).
    platform::PassThroughKind LastKind() const { return lastKind_; }

    // 0 and the adapter's maximum transfer length in bytes; 5 when the query fails.
    int GetMaxTransferLength(uint32_t& length);

    bool IsOpen() const { return device_ != nullptr; }
    platform::StorageDevice* Device() const { return device_.get(); }
    bool BehindUsbBridge() const { return behindUsbBridge_ != 0; }
    int32_t UsbAllowed() const { return usbAllowed_; }

private:
    int OpenDevice(const std::string& path, platform::StorageDevice** device);
    // The SCSI sender without the adapter's length check: copies the data,
    // sends, copies sense (on failure) and the data moved back (on success,
    // or with CHECK CONDITION too when `dataWithSense`: a SAT answer that
    // returns registers in the sense after reading).
    int SendScsi(_SCSI_REQUEST& request, platform::ScsiDirection direction, bool dataWithSense = false);

    DriveEnvironment environment_;
    std::unique_ptr<platform::StorageDevice> device_;
    int32_t behindUsbBridge_ = 0;   // bus type USB with a non-removable medium
    int32_t usbAllowed_ = 0;        // [DRV] UseUSB read at open
    platform::PassThroughKind lastKind_ = platform::PassThroughKind::Answered;
};

// Storage bus type of the device (17 NVMe, 7 USB, 11 SATA...); 127 when the
// query fails or nothing is open.
uint32_t GetStorageBusType(platform::StorageDevice* device);
uint32_t GetStorageBusType(const CDriveHandle& handle);

}  // namespace care
