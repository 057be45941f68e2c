// The drive accessor: one per request handler, job thread or drive-table
// refresh, holding its own drive handle, the sense data of the last SCSI
// command that failed and the command timeout of the builders.
#pragma once

#include <array>
#include <cstdint>

#include "agent/command/drive_environment.h"
#include "agent/command/drive_handle.h"
#include "common/drive_list.h"

namespace care {

// Physical drive numbers the service serves: 0 to kMaxDrives - 1.
inline constexpr int kMaxDrives = 32;

class CDriveAccess {
public:
    // Reads only the list's AllDrv flag; the handle stays closed.
    explicit CDriveAccess(DriveEnvironment environment = DefaultDriveEnvironment());
    CDriveAccess(const CDriveAccess&) = delete;
    CDriveAccess& operator=(const CDriveAccess&) = delete;

    CDriveList driveList;
    std::array<uint8_t, 32> senseData{};   // of the last SCSI command that ended in CHECK CONDITION
    uint32_t commandTimeout = 10;          // seconds; the TRIM job tunes it
    CDriveHandle driveHandle;

    // The handle a builder sends on: the caller's, or the accessor's own.
    CDriveHandle& Handle(CDriveHandle* other) { return other ? *other : driveHandle; }
};

}  // namespace care
