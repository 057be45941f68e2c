// CDriveHandle::SatPassThrough: the record's SAT registers wrapped in an ATA
// PASS-THROUGH command block and sent as SCSI.
#include <algorithm>
#include <cstring>

#include "agent/command/drive_handle.h"
#include "agent/command/sat_cdb.h"
#include "agent/command/transfer_buffer.h"
#include "common/result_codes.h"

namespace care {

namespace {
constexpr uint8_t kGood = 0x00;
constexpr uint8_t kCheckCondition = 0x02;
constexpr uint8_t kAtaErr = 0x01;
}  // namespace

int CDriveHandle::SatPassThrough(_ATA_REQUEST& r) {
    const SatCdb cdb = BuildSatCdb(r);
    platform::ScsiPassThrough pt;
    std::copy(cdb.bytes.begin(), cdb.bytes.end(), pt.cdb.begin());
    pt.cdbLength = cdb.length;
    pt.timeoutSeconds = r.timeout;

    const bool moves = r.direction == kDataOut || r.direction == kDataIn;
    if (moves && r.dataLength != 0 && r.dataBuffer == nullptr) return result::kRefused;
    TransferBuffer buffer(r.dataLength);
    if (buffer.Failed()) return result::kDriveNoMemory;
    pt.direction = platform::ScsiDirection::Unspecified;
    if (r.direction == kDataOut) {
        pt.direction = platform::ScsiDirection::Out;
        if (buffer.Size() != 0) std::memcpy(buffer.Data(), r.dataBuffer, buffer.Size());
    } else if (r.direction == kDataIn && buffer.Size() != 0) {
        pt.direction = platform::ScsiDirection::In;
    }
    pt.data = buffer.Span();

    if (!device_ || !device_->ScsiPassThroughDirect(pt)) return result::kRefused;

    bool succeeded = pt.scsiStatus == kGood;
    if (pt.scsiStatus == kCheckCondition) {
        // A bridge that honours CK_COND (or protocol 15) answers with CHECK
        // CONDITION and the registers in the sense data; that is a success
        // unless the returned Status has ERR.
        const auto regs = platform::AtaRegistersFromSense(std::span(pt.sense.data(), pt.senseLength));
        if (!regs) return result::kDriveError;
        std::copy(regs->current.begin(), regs->current.end(), r.currentTaskFileOut);
        std::copy(regs->previous.begin(), regs->previous.end(), r.previousTaskFileOut);
        if (regs->current[kRegStatus] & kAtaErr) return result::kDriveError;
        succeeded = true;
    }
    if (!succeeded) return result::kRefused;

    if (r.direction == kDataIn && pt.transferred != 0) {
        const uint32_t moved = std::min<uint32_t>(pt.transferred, static_cast<uint32_t>(buffer.Size()));
        std::memcpy(r.dataBuffer, buffer.Data(), moved);
        r.dataLength = moved;
    }
    return result::kDriveOk;
}

}  // namespace care
