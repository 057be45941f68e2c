// CDriveHandle::ScsiPassThrough: a SCSI command block as it stands; SendScsi
// carries it (and the SAT sender's ATA PASS-THROUGH blocks).
#include <algorithm>
#include <cstring>

#include "agent/command/drive_handle.h"
#include "agent/command/pass_through_codes.h"
#include "agent/command/transfer_buffer.h"
#include "common/result_codes.h"

namespace care {

namespace {

// WRITE(10) and WRITE(16): plain sectors to the medium.
bool IsMediaWrite(uint8_t opcode) { return opcode == 0x2A || opcode == 0x8A; }

}  // namespace

int CDriveHandle::ScsiPassThrough(_SCSI_REQUEST& r) {
    uint32_t maximum = 0;
    if (GetMaxTransferLength(maximum) != result::kDriveOk) return result::kRefused;
    if (r.dataLength > maximum) return result::kDriveTooLong;
    // Everything but data-out goes as data-in, a zero length included.
    const auto direction = r.direction == kDataOut ? platform::ScsiDirection::Out : platform::ScsiDirection::In;
    return SendScsi(r, direction);
}

int CDriveHandle::SendScsi(_SCSI_REQUEST& r, platform::ScsiDirection direction, bool dataWithSense) {
    platform::ScsiPassThrough pt;
    if (r.cdbLength > pt.cdb.size()) return result::kRefused;
    std::copy_n(r.cdb, r.cdbLength, pt.cdb.begin());
    pt.cdbLength = r.cdbLength;
    pt.timeoutSeconds = r.timeout;
    pt.direction = direction;

    if (r.dataLength != 0 && r.dataBuffer == nullptr) return result::kRefused;
    // Sectors written to the medium go from the caller's buffer as they
    // stand: nothing checks them on the way and they hold no secret to
    // scrub. Every other command works on a private buffer.
    const bool sectorsOut = r.direction == kDataOut && IsMediaWrite(r.cdb[0]);
    TransferBuffer buffer(sectorsOut ? 0 : r.dataLength, r.direction == kDataOut ? r.dataBuffer : nullptr);
    if (buffer.Failed()) return result::kDriveNoMemory;
    pt.data = sectorsOut ? std::span<uint8_t>(r.dataBuffer, r.dataLength) : buffer.Span();

    const platform::PassThroughResult sent =
        device_ ? device_->ScsiPassThroughDirect(pt) : platform::PassThroughResult::Of(platform::PassThroughKind::DeviceGone);
    lastKind_ = sent.kind;
    const int code = ScsiCode(sent, pt.scsiStatus);
    if (code != result::kDriveOk) std::copy(pt.sense.begin(), pt.sense.end(), r.sense);
    const bool keep = code == result::kDriveOk || (dataWithSense && code == result::kDriveError);
    if (keep && r.direction == kDataIn && pt.transferred != 0) {
        const uint32_t moved = std::min<uint32_t>(pt.transferred, static_cast<uint32_t>(buffer.Size()));
        std::memcpy(r.dataBuffer, buffer.Data(), moved);
        r.bytesReturned = moved;
    }
    return code;
}

}  // namespace care
