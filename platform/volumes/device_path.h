// Opens a device by the name the drive layer uses for it, as CreateFile does
// for "\\.\PhysicalDriveN" (a physical drive), "\\.\X:" (a volume by letter)
// or a device path returned by the USB lookup.
#pragma once

#include <memory>
#include <string_view>

#include "platform/storage/device.h"

namespace care::platform {

// nullptr with `error` set on failure.
std::unique_ptr<StorageDevice> OpenStorage(std::string_view windowsPath, IoError* error = nullptr);

}  // namespace care::platform
