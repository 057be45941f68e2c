#include "agent/command/drive_environment.h"

#include "common/usb_policy.h"
#include "platform/volumes/device_path.h"

namespace care {

DriveEnvironment DefaultDriveEnvironment() {
    return DriveEnvironment{[](std::string_view path) { return platform::OpenStorage(path); },
                            DefaultDriveListFile()};
}

int32_t ReadUseUsb(const DriveListFile& file) { return GetUseUsbSetting(file); }

}  // namespace care
