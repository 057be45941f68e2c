// The virtual drive list as last read, re-read only when the file changes
// (another identity, size, modification or change time): listing and
// opening drives happen on every request, parsing the list does not.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings/file_stamp.h"
#include "platform/settings/file_watch.h"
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

// Whether the drive `key` is still on the list in `listFile`, as
// CurrentDriveList(listFile, true) tells it, asked before every command of
// an open drive. The answer is kept while neither the file's stamp nor the
// cache changed. A drive that keeps taking commands (an image written 32 KiB
// at a time) has the file watched instead: while the watch reports no
// change, a command costs one non-blocking read and no stat.
class DrivePresence {
public:
    DrivePresence(std::filesystem::path listFile, std::string key)
        : listFile_(std::move(listFile)), key_(std::move(key)) {}
    bool operator()();

private:
    std::filesystem::path listFile_;
    std::string key_;
    bool known_ = false;
    bool present_ = false;
    std::optional<FileStamp> stamp_;
    uint64_t generation_ = 0;
    int asked_ = 0;
    std::shared_ptr<FileWatch> watch_;
    std::optional<uint64_t> changes_;   // of the watch, taken before the last stat
};

}  // namespace care::platform::vdrive
