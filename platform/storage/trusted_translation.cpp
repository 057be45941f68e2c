/*
 * Carries ATA TRUSTED RECEIVE/SEND task files as SECURITY PROTOCOL IN/OUT commands.
 * SecurityProtocolFor builds the 12-byte CDB and trims the data span from the task file.
 * SendTrustedAsSecurityProtocol then sends that CDB through the caller's SCSI path and writes the
 * outcome back into the ATA output registers, using the sense key of a refused command to choose
 * between NotSupported and an aborted completion.
 */
#include "platform/storage/trusted_translation.h"

#include <algorithm>

namespace care::platform {

namespace {
constexpr uint8_t kStatusDrdy = 0x50, kStatusErr = 0x01, kErrorAbort = 0x04;
constexpr uint8_t kIllegalRequest = 0x05;

// Descriptor-format sense (response code 72h or 73h) keeps the key in byte 1, and fixed format
// keeps it in byte 2. Sense shorter than 3 bytes gives key 0, which never matches ILLEGAL REQUEST.
uint8_t SenseKey(const ScsiPassThrough& s) {
    if (s.senseLength < 3) return 0;
    return (s.sense[0] & 0x7F) >= 0x72 ? s.sense[1] & 0x0F : s.sense[2] & 0x0F;
}
}  // namespace

bool IsTrustedAtaCommand(const AtaPassThrough& req) {
    const uint8_t command = req.current[6];
    return command >= 0x5C && command <= 0x5F;
}

ScsiPassThrough SecurityProtocolFor(const AtaPassThrough& req) {
    const TaskFile& t = req.current;
    const bool send = t[6] == 0x5E || t[6] == 0x5F;
    // Count is the low byte and LBA Low the high byte, in 512-byte units. For example, count 02h
    // with LBA Low 01h gives 258 × 512 = 132096 bytes, placed big-endian in CDB bytes 6 to 9.
    const uint32_t bytes = (uint32_t{t[2]} << 8 | t[1]) * 512u;
    ScsiPassThrough s;
    s.cdb = {send ? uint8_t{0xB5} : uint8_t{0xA2}, t[0], t[4], t[3], 0x00, 0x00,
             static_cast<uint8_t>(bytes >> 24), static_cast<uint8_t>(bytes >> 16), static_cast<uint8_t>(bytes >> 8),
             static_cast<uint8_t>(bytes), 0x00, 0x00};
    s.cdbLength = 12;
    s.direction = send ? ScsiDirection::Out : ScsiDirection::In;
    s.timeoutSeconds = req.timeoutSeconds;
    s.data = req.data.first(std::min<std::size_t>(bytes, req.data.size()));
    return s;
}

PassThroughResult SendTrustedAsSecurityProtocol(AtaPassThrough& req,
                                                const std::function<PassThroughResult(ScsiPassThrough&)>& sendScsi) {
    ScsiPassThrough s = SecurityProtocolFor(req);
    const uint8_t device = req.current[5];
    req.current = {};
    req.previous = {};
    // The length is read back from the CDB. A data buffer shorter than that length is not sent at
    // all, and the registers stay cleared.
    if (s.data.size() < (uint32_t{s.cdb[6]} << 24 | uint32_t{s.cdb[7]} << 16 | uint32_t{s.cdb[8]} << 8 | s.cdb[9]))
        return PassThroughResult::Of(PassThroughKind::Failed);
    const PassThroughResult r = sendScsi(s);
    if (r.kind == PassThroughKind::Answered) {
        req.current = {0, 0, 0, 0, 0, device, kStatusDrdy, 0};
        return r;
    }
    // DeviceGone, TimedOut and other failures pass through unchanged, with empty registers.
    if (r.kind != PassThroughKind::Refused) return r;
    if (SenseKey(s) == kIllegalRequest) return PassThroughResult::Of(PassThroughKind::NotSupported);
    req.current = {kErrorAbort, 0, 0, 0, 0, device, static_cast<uint8_t>(kStatusDrdy | kStatusErr), 0};
    return PassThroughResult::Of(PassThroughKind::Answered);
}

}  // namespace care::platform
