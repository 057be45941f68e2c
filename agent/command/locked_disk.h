// A disk held open with its volumes locked, for the time that raw sectors
// are written to it (USB media) or the drive erases itself: one accessor for
// the disk and one per drive letter for the volumes locked on it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "agent/command/drive_access.h"
#include "agent/command/drive_environment.h"

namespace care {

class CLockedDisk {
public:
    // All 33 accessors (timeout 10 s, handles closed), an empty path, mask 0.
    explicit CLockedDisk(const DriveEnvironment& environment = DefaultDriveEnvironment());
    // Frees the path, destroys the volume accessors (closing their handles,
    // which releases their locks) and closes the disk.
    ~CLockedDisk();
    CLockedDisk(const CLockedDisk&) = delete;
    CLockedDisk& operator=(const CLockedDisk&) = delete;

    CDriveAccess disk;
    std::array<std::unique_ptr<CDriveAccess>, 32> volumes;   // by letter index
    int32_t letterMask = 0;                                  // bit n = letter n locked
    std::string devicePath;                                  // the disk's path
    int32_t reserved = 0;
};

}  // namespace care
