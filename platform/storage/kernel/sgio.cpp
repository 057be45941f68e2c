/*
 * Runs one SCSI command through a single SG_IO ioctl and sorts the outcome into a result kind. An
 * ioctl failure takes its kind from errno, and a host or driver error goes through HostKind.
 * Otherwise the SCSI status decides between Answered and Refused, and the status, sense length and
 * transfer count are copied out.
 */
#include "platform/storage/kernel/sgio.h"

#include <scsi/sg.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace care::platform::kernel {

namespace {

// Host codes (DID_*) and the driver's time-out as kinds.
PassThroughKind HostKind(unsigned host, unsigned driver) {
    constexpr unsigned kNoConnect = 0x01, kTimeOut = 0x03, kBadTarget = 0x04, kAbort = 0x05;
    constexpr unsigned kDriverTimeout = 0x06;
    if (host == kNoConnect || host == kBadTarget) return PassThroughKind::DeviceGone;
    // The driver time-out code is compared against the low three bits only, the same bits the
    // caller checks for a driver error.
    if (host == kTimeOut || host == kAbort || (driver & 0x07) == kDriverTimeout) return PassThroughKind::TimedOut;
    return PassThroughKind::Failed;
}

}  // namespace

SgIoResult SendSgIo(int fd, std::span<const uint8_t> cdb, ScsiDirection direction, std::span<uint8_t> data,
                    uint32_t timeoutSeconds) {
    SgIoResult r;
    sg_io_hdr_t h{};
    h.interface_id = 'S';
    h.cmdp = const_cast<unsigned char*>(cdb.data());
    h.cmd_len = static_cast<unsigned char>(cdb.size());
    // Sense goes straight into the result's 32-byte buffer, and mx_sb_len tells the kernel how
    // much room it has.
    h.sbp = r.sense.data();
    h.mx_sb_len = static_cast<unsigned char>(r.sense.size());
    // With no data buffer the direction argument is ignored and no transfer is set up.
    if (data.empty()) {
        h.dxfer_direction = SG_DXFER_NONE;
    } else {
        h.dxfer_direction = direction == ScsiDirection::Out  ? SG_DXFER_TO_DEV
                            : direction == ScsiDirection::In ? SG_DXFER_FROM_DEV
                                                             : SG_DXFER_TO_FROM_DEV;
        h.dxferp = data.data();
        h.dxfer_len = static_cast<unsigned>(data.size());
    }
    const uint64_t ms = static_cast<uint64_t>(timeoutSeconds) * 1000;
    // Seconds become milliseconds in 64 bits, then saturate at the largest unsigned value instead
    // of wrapping.
    h.timeout = static_cast<unsigned>(std::min<uint64_t>(ms, std::numeric_limits<unsigned>::max()));

    if (ioctl(fd, SG_IO, &h) != 0) {
        r.result = PassThroughResult::Of(PassThroughKindFromErrno(errno), errno);
        return r;
    }
    // A host adapter error or a driver error other than "sense is there"
    // means the command did not complete at the device.
    if (h.host_status != 0 || (h.driver_status & 0x07) != 0) {
        r.result = PassThroughResult::Of(HostKind(h.host_status, h.driver_status));
        return r;
    }
    r.result = PassThroughResult::Of(h.status == 0 ? PassThroughKind::Answered : PassThroughKind::Refused);
    r.status = h.status;
    r.senseLength = std::min<uint8_t>(h.sb_len_wr, static_cast<uint8_t>(r.sense.size()));
    // resid is clamped into 0..dxfer_len so transferred cannot wrap; 4096 requested with resid 512
    // gives 3584.
    const int resid = std::clamp(h.resid, 0, static_cast<int>(h.dxfer_len));
    r.transferred = h.dxfer_len - static_cast<unsigned>(resid);
    return r;
}

}  // namespace care::platform::kernel
