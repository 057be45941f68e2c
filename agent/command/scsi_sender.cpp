// CDriveHandle::ScsiPassThrough: a SCSI command block as it stands.
#include <algorithm>
#include <cstring>

#include "agent/command/drive_handle.h"
#include "agent/command/transfer_buffer.h"
#include "common/result_codes.h"

namespace care {

namespace {
constexpr uint8_t kCheckCondition = 0x02;
}  // namespace

int CDriveHandle::ScsiPassThrough(_SCSI_REQUEST& r) {
    uint32_t maximum = 0;
    if (GetMaxTransferLength(maximum) != result::kDriveOk) return result::kRefused;
    if (r.dataLength > maximum) return result::kDriveTooLong;

    platform::ScsiPassThrough pt;
    if (r.cdbLength > pt.cdb.size()) return result::kRefused;
    std::copy_n(r.cdb, r.cdbLength, pt.cdb.begin());
    pt.cdbLength = r.cdbLength;
    pt.timeoutSeconds = r.timeout;

    if (r.dataLength != 0 && r.dataBuffer == nullptr) return result::kRefused;
    TransferBuffer buffer(r.dataLength);
    if (buffer.Failed()) return result::kDriveNoMemory;
    // Everything but data-out goes as data-in, a zero length included.
    pt.direction = platform::ScsiDirection::In;
    if (r.direction == kDataOut) {
        pt.direction = platform::ScsiDirection::Out;
        if (buffer.Size() != 0) std::memcpy(buffer.Data(), r.dataBuffer, buffer.Size());
    }
    pt.data = buffer.Span();

    const bool carried = device_->ScsiPassThroughDirect(pt);
    if (!carried || pt.scsiStatus != 0) {
        std::copy(pt.sense.begin(), pt.sense.end(), r.sense);
        return carried && pt.scsiStatus == kCheckCondition ? result::kDriveError : result::kRefused;
    }
    if (r.direction == kDataIn && pt.transferred != 0) {
        const uint32_t moved = std::min<uint32_t>(pt.transferred, static_cast<uint32_t>(buffer.Size()));
        std::memcpy(r.dataBuffer, buffer.Data(), moved);
        r.bytesReturned = moved;
    }
    return result::kDriveOk;
}

}  // namespace care
