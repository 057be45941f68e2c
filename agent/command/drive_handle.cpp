#include "agent/command/drive_handle.h"

#include "common/result_codes.h"
#include "common/trace_point.h"

namespace care {

CDriveHandle::CDriveHandle(DriveEnvironment environment) : environment_(std::move(environment)) {}

CDriveHandle::~CDriveHandle() { Close(); }

int CDriveHandle::Open(bool byNumber, int number, platform::StorageDevice** device) {
    Close();
    usbAllowed_ = ReadUseUsb(environment_.driveList);
    std::string path;
    if (byNumber) {
        path = "\\\\.\\PhysicalDrive" + std::to_string(number);
    } else if (number >= 0 && number < 26) {
        path = std::string("\\\\.\\") + static_cast<char>('A' + number) + ":";
    }
    TracePoint();
    return OpenDevice(path, device);
}

int CDriveHandle::OpenPath(std::string_view path, platform::StorageDevice** device) {
    Close();
    usbAllowed_ = ReadUseUsb(environment_.driveList);
    return OpenDevice(std::string(path), device);
}

int CDriveHandle::OpenDevice(const std::string& path, platform::StorageDevice** device) {
    if (!path.empty() && environment_.openDevice) device_ = environment_.openDevice(path);
    if (device) *device = device_.get();
    if (!device_) return result::kDriveOpenFailed;

    if (const auto property = device_->QueryDeviceProperty()) {
        TracePoint();
        // A removable USB medium (a stick) is no bridge: it gets the direct path.
        if (property->busType == platform::kBusUsb && !property->removableMedia) {
            TracePoint();
            behindUsbBridge_ = 1;
        }
    }
    if (behindUsbBridge_ && usbAllowed_ == 0) return result::kRefused;
    return result::kDriveOk;
}

int CDriveHandle::Close() {
    device_.reset();
    behindUsbBridge_ = 0;
    return 0;
}

int CDriveHandle::GetMaxTransferLength(uint32_t& length) {
    const auto adapter = device_ ? device_->QueryAdapterProperty() : std::nullopt;
    if (!adapter) return result::kDriveOpenFailed;
    length = adapter->maximumTransferLength;
    return result::kDriveOk;
}

uint32_t GetStorageBusType(platform::StorageDevice* device) {
    const auto property = device ? device->QueryDeviceProperty() : std::nullopt;
    return property ? property->busType : platform::kBusQueryFailed;
}

uint32_t GetStorageBusType(const CDriveHandle& handle) { return GetStorageBusType(handle.Device()); }

}  // namespace care
