/*
 * Builds an ATA PASS-THROUGH(16) CDB from a task file, sends it through SendSgIo and reads the
 * returned registers out of the sense data. LibataSenseRegisters accepts the standard sense
 * layouts and also the fixed layout without VALID. SendAtaPassThrough maps the outcome to a
 * PassThroughKind, and it zeroes the request's registers before deciding anything.
 */
#include "platform/storage/kernel/ata_passthrough.h"

#include "platform/storage/kernel/sgio.h"

namespace care::platform::kernel {

namespace {
constexpr uint8_t kCheckCondition = 0x02;
constexpr uint8_t kIllegalRequest = 0x05;
}  // namespace

std::array<uint8_t, 16> AtaPassThrough16Cdb(const AtaPassThrough& req) {
    const bool in = req.flags & kAtaDataIn;
    const bool out = req.flags & kAtaDataOut;
    const bool ext = req.flags & kAta48Bit;
    uint8_t protocol = kProtocolNonData;
    // Example: kAtaDataIn|kAta48Bit without kAtaUseDma gives PIO In (4), so cdb[1] = 4<<1|1 = 0x09
    // and cdb[2] = 0x20|0x08|0x04|0x02 = 0x2E.
    if (in || out) protocol = (req.flags & kAtaUseDma) ? kProtocolDma : in ? kProtocolPioIn : kProtocolPioOut;

    std::array<uint8_t, 16> cdb{};
    cdb[0] = 0x85;
    cdb[1] = static_cast<uint8_t>(protocol << 1 | (ext ? 1 : 0));
    cdb[2] = 0x20;  // CK_COND
    if (in || out) cdb[2] |= (in ? 0x08 : 0x00) | 0x04 | 0x02;
    const TaskFile& c = req.current;
    const TaskFile& p = req.previous;
    // The previous registers fill the odd CDB bytes only for 48-bit commands; a 28-bit request
    // leaves those bytes zero whatever previous holds.
    if (ext) {
        cdb[3] = p[0];
        cdb[5] = p[1];
        cdb[7] = p[2];
        cdb[9] = p[3];
        cdb[11] = p[4];
    }
    cdb[4] = c[0];
    cdb[6] = c[1];
    cdb[8] = c[2];
    cdb[10] = c[3];
    cdb[12] = c[4];
    cdb[13] = c[5];
    cdb[14] = c[6];
    return cdb;
}

std::optional<AtaSenseRegisters> LibataSenseRegisters(std::span<const uint8_t> sense) {
    if (auto regs = AtaRegistersFromSense(sense)) return regs;
    // The 0x7E mask ignores VALID and the low bit, so response codes 70h, 71h, F0h and F1h all
    // count as fixed format.
    const bool fixed = sense.size() >= 3 && (sense[0] & 0x7E) == 0x70;
    if (!fixed || (sense[2] & 0x0F) == kIllegalRequest) return std::nullopt;
    // libata fills fixed sense with the registers for an ATA error as well.
    if (sense[0] & 0x80) return AtaRegistersFromFixedSense(sense);
    if (sense.size() < 12) return std::nullopt;
    AtaSenseRegisters r;
    const uint8_t lbaLow = sense.size() > 17 ? sense[17] : 0;
    // The older layout, in task-file order: Error from byte 8, Count from 11, LBA Low from 17 when
    // present, Device from 10 and Status from 9.
    r.current = {sense[8], sense[11], lbaLow, 0, 0, sense[10], sense[9], 0};
    return r;
}

PassThroughResult SendAtaPassThrough(int fd, AtaPassThrough& req) {
    const auto cdb = AtaPassThrough16Cdb(req);
    const ScsiDirection dir = (req.flags & kAtaDataIn)    ? ScsiDirection::In
                              : (req.flags & kAtaDataOut) ? ScsiDirection::Out
                                                          : ScsiDirection::Unspecified;
    const SgIoResult r = SendSgIo(fd, cdb, dir, req.data, req.timeoutSeconds);
    // Cleared first so that every outcome other than Answered leaves the registers zero.
    req.current = {};
    req.previous = {};
    if (!r.result.Carried()) return r.result;
    if (r.status == 0) return r.result;  // no sense although CK_COND was asked: registers unknown
    // Any status other than GOOD or CHECK CONDITION is reported as Failed.
    if (r.status != kCheckCondition) return PassThroughResult::Of(PassThroughKind::Failed);

    const std::span<const uint8_t> sense(r.sense.data(), r.senseLength);
    const auto regs = LibataSenseRegisters(sense);
    if (!regs) {
        // Descriptor sense (72h/73h) has the key in byte 1 and fixed sense has it in byte 2; sense
        // too short for either counts as no key and gives Failed.
        const bool descriptor = r.senseLength >= 2 && (r.sense[0] & 0x7F) >= 0x72;
        const uint8_t key = descriptor ? r.sense[1] & 0x0F : r.senseLength >= 3 ? r.sense[2] & 0x0F : 0;
        return PassThroughResult::Of(key == kIllegalRequest ? PassThroughKind::NotSupported : PassThroughKind::Failed);
    }
    req.current = regs->current;
    req.previous = regs->previous;
    return PassThroughResult::Of(PassThroughKind::Answered);
}

}  // namespace care::platform::kernel
