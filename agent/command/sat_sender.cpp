// CDriveHandle::SatPassThrough: the record's SAT registers wrapped in an ATA
// PASS-THROUGH command block and handed to the SCSI sender.
#include <algorithm>
#include <cstring>

#include "agent/command/drive_handle.h"
#include "agent/command/sat_cdb.h"
#include "common/result_codes.h"

namespace care {

namespace {
constexpr uint8_t kAtaErr = 0x01;
}  // namespace

int CDriveHandle::SatPassThrough(_ATA_REQUEST& r) {
    const SatCdb cdb = BuildSatCdb(r);
    _SCSI_REQUEST s{};
    std::copy_n(cdb.bytes.begin(), cdb.length, s.cdb);
    s.cdbLength = cdb.length;
    s.timeout = r.timeout;
    s.direction = r.direction;
    s.dataLength = r.dataLength;
    s.dataBuffer = r.dataBuffer;
    const bool moves = r.direction == kDataOut || r.direction == kDataIn;
    if (moves && r.dataLength != 0 && r.dataBuffer == nullptr) return result::kRefused;
    auto direction = platform::ScsiDirection::Unspecified;
    if (r.direction == kDataOut) direction = platform::ScsiDirection::Out;
    else if (r.direction == kDataIn && r.dataLength != 0) direction = platform::ScsiDirection::In;

    const int code = SendScsi(s, direction, true);
    if (code == result::kDriveError) {
        // A bridge that honours CK_COND (or protocol 15) answers with CHECK
        // CONDITION and the registers in the sense data; that is a success
        // unless the returned Status has ERR.
        const auto regs = platform::AtaRegistersFromSense(std::span<const uint8_t>(s.sense, sizeof s.sense));
        if (!regs) return result::kDriveError;
        std::copy(regs->current.begin(), regs->current.end(), r.currentTaskFileOut);
        std::copy(regs->previous.begin(), regs->previous.end(), r.previousTaskFileOut);
        if (regs->current[kRegStatus] & kAtaErr) return result::kDriveError;
        if (r.direction == kDataIn && s.bytesReturned != 0) r.dataLength = s.bytesReturned;
        return result::kDriveOk;
    }
    // The SCSI sender already cut any error to this path's codes (3, 255).
    if (code != result::kDriveOk) return code;
    if (r.direction == kDataIn && s.bytesReturned != 0) r.dataLength = s.bytesReturned;
    return result::kDriveOk;
}

}  // namespace care
