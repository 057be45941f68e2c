// What a drive handle reaches outside itself: how a device path is opened and
// which supported-drive list (UseUSB) applies. Tests swap both.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "common/drive_list.h"
#include "platform/storage/storage.h"

namespace care {

struct DriveEnvironment {
    std::function<std::unique_ptr<platform::StorageDevice>(std::string_view path)> openDevice;
    DriveListFile driveList;
};

// platform::OpenStorage and "ZelStoDrv.ini" beside the program.
DriveEnvironment DefaultDriveEnvironment();

// [DRV] UseUSB of the list: 0 refuses drives behind USB bridges.
int32_t ReadUseUsb(const DriveListFile& file);

}  // namespace care
