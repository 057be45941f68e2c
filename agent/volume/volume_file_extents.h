// Where a file on a mounted volume lies, the fastest way the volume allows:
// on NTFS from the file's own record, read from the device as the service
// reads the volume; else, or when the record does not answer for the file,
// by asking the mount (platform::ReadFileExtents).
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "agent/command/volume_info.h"
#include "platform/volumes/file_extents.h"

namespace care::host {

// The extents of the open file `fd`, which `file` names, on `volume`, in the
// form of platform::ReadFileExtents and with its results: 0, or an errno.
int ReadVolumeFileExtents(const _DEVICE_PARTITION& volume, int fd, const std::filesystem::path& file,
                          std::vector<platform::FileExtent>& out, const std::function<bool()>& stop = {});

}  // namespace care::host
