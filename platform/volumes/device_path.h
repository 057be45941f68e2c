// Opens a device by the name the drive layer uses for it, as CreateFile does
// for "\\.\PhysicalDriveN" (a physical drive), "\\.\X:" (a volume by letter)
// or a device path returned by the USB lookup.
#pragma once

#include <memory>
#include <string_view>

#include "platform/storage/device.h"

namespace care::platform {

class PhysicalDrives;
class VolumeTable;

// nullptr with `error` set on failure. A volume by letter is looked up in
// `volumes` when given, else in the volumes mounted now; a drive by number
// or device path in `drives` when given, else in the drives present now.
std::unique_ptr<StorageDevice> OpenStorage(std::string_view windowsPath, IoError* error = nullptr,
                                           const VolumeTable* volumes = nullptr,
                                           const PhysicalDrives* drives = nullptr);

}  // namespace care::platform
