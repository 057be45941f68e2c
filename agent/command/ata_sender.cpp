// CDriveHandle::AtaPassThrough: the direct ATA path, or the SAT path for a
// drive behind a USB bridge.
#include <algorithm>
#include <cstring>

#include "agent/command/drive_handle.h"
#include "agent/command/pass_through_codes.h"
#include "agent/command/transfer_buffer.h"
#include "common/result_codes.h"
#include "common/trace_point.h"

namespace care {

int CDriveHandle::AtaPassThrough(_ATA_REQUEST& r) {
    if (behindUsbBridge_) {
        if (usbAllowed_ == 0) return result::kRefused;
        TracePoint();
        return SatPassThrough(r);
    }
    TracePoint();

    platform::AtaPassThrough pt;
    pt.timeoutSeconds = r.timeout;
    std::copy_n(r.currentTaskFile, 7, pt.current.begin());
    // A 28-bit command never carries high-order bytes, whatever the record holds.
    if (r.command48Bit) std::copy_n(r.previousTaskFile, 7, pt.previous.begin());
    if (r.drdyRequired) pt.flags |= platform::kAtaDrdyRequired;
    if (r.command48Bit) pt.flags |= platform::kAta48Bit;
    if (r.noMultiple) pt.flags |= platform::kAtaNoMultiple;
    if (r.useDma) pt.flags |= platform::kAtaUseDma;
    if (r.direction == kDataOut) pt.flags |= platform::kAtaDataOut;
    if (r.direction == kDataIn) pt.flags |= platform::kAtaDataIn;

    const bool moves = r.direction == kDataOut || r.direction == kDataIn;
    if (moves && r.dataLength != 0 && r.dataBuffer == nullptr) return result::kRefused;
    TransferBuffer buffer(r.direction == kDataNone ? 0 : r.dataLength, r.direction == kDataOut ? r.dataBuffer : nullptr);
    if (buffer.Failed()) return result::kDriveNoMemory;
    pt.data = buffer.Span();

    std::memset(r.currentTaskFileOut, 0, sizeof r.currentTaskFileOut);
    const platform::PassThroughResult sent =
        device_ ? device_->AtaPassThroughDirect(pt) : platform::PassThroughResult::Of(platform::PassThroughKind::DeviceGone);
    lastKind_ = sent.kind;
    std::copy(pt.current.begin(), pt.current.end(), r.currentTaskFileOut);
    std::copy(pt.previous.begin(), pt.previous.end(), r.previousTaskFileOut);
    const int code = AtaDirectCode(sent, r.currentTaskFileOut[kRegStatus]);
    if (sent.kind == platform::PassThroughKind::Answered && r.direction == kDataIn && buffer.Size() != 0)
        std::memcpy(r.dataBuffer, buffer.Data(), buffer.Size());
    return code;
}

}  // namespace care
