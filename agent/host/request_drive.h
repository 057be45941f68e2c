// Opening the physical drive a request names, and the record's bytes as the
// drive builders take them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "agent/command/drive_access.h"
#include "agent/host/drive_table.h"
#include "agent/host/request_view.h"
#include "common/result_codes.h"

namespace care::host {

// True for the drive numbers the service serves (0..31).
inline bool ServedDriveNumber(int32_t drive) { return drive >= 0 && drive < kMaxDrives; }

// Opens drive `drive` on the accessor's handle: the open's result, or the
// open failure 5 for a number outside 0..31 (nothing is opened then).
inline int OpenRequestDrive(CDriveAccess& access, int32_t drive) {
    if (!ServedDriveNumber(drive)) return result::kDriveOpenFailed;
    return access.driveHandle.Open(true, drive);
}

// Closes the accessor's handle when the scope ends, whatever happened.
class DriveCloser {
public:
    explicit DriveCloser(CDriveAccess& access) : access_(access) {}
    ~DriveCloser() { access_.driveHandle.Close(); }
    DriveCloser(const DriveCloser&) = delete;
    DriveCloser& operator=(const DriveCloser&) = delete;

private:
    CDriveAccess& access_;
};

// [offset, offset + len) of the record as bytes; empty when not covered.
inline std::span<uint8_t> RecordBytes(RequestView& request, std::size_t offset, std::size_t len) {
    auto bytes = request.Bytes(offset, len);
    return {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace care::host
