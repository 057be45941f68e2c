// The virtual drive list as last read, re-read only when the file changes
// (another identity, size, modification or change time): listing and
// opening drives happen on every request, parsing the list does not.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage/device.h"
#include "platform/storage/virtual/drive_config.h"
#include "platform/storage/virtual/virtual_drives.h"

namespace care::platform::vdrive {

struct ListedDrive {
    VirtualDriveEntry entry;
    std::optional<DriveConfig> config;   // std::nullopt: the section is unusable
    IoError error = IoError::None;       // why, when it is
    std::string key;                     // identity for the drive numbers
};

struct DriveListSnapshot {
    bool realDrives = false;
    std::vector<ListedDrive> drives;

    const ListedDrive* Find(const std::string& key) const;
};

// The list in `listFile` now; shared, never changed once handed out.
// `trustRecentStamp` takes the cached list whenever the file's stamp is
// unchanged, even in the tick after a write (a cheap check between commands
// that tolerates that rare miss); otherwise a recently written file is read.
std::shared_ptr<const DriveListSnapshot> CurrentDriveList(const std::filesystem::path& listFile,
                                                          bool trustRecentStamp = false);

}  // namespace care::platform::vdrive
