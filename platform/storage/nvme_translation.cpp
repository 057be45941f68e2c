/*
 * Serves a small set of SCSI commands from an NVMe namespace. Execute dispatches on the opcode to
 * Inquiry, ReadCapacity, ReadWrite or Security. These build answers from identify data or call the
 * access_ read, write or admin callbacks. Errors the device reports become fixed-format sense
 * through RefuseWithSense, while transport failures pass through as result kinds. Format caches
 * the parsed namespace format in format_, so only the first capacity or I/O command issues a
 * namespace identify.
 */
#include "platform/storage/nvme_translation.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace care::platform {

namespace {

constexpr uint8_t kCheckCondition = 0x02;
constexpr uint8_t kIllegalRequest = 0x05, kAbortedCommand = 0x0B, kMediumError = 0x03;
constexpr uint8_t kAscInvalidOpcode = 0x20, kAscInvalidField = 0x24, kAscLbaOutOfRange = 0x21;

constexpr uint8_t kAdminIdentify = 0x06, kAdminSecuritySend = 0x81, kAdminSecurityReceive = 0x82;
constexpr uint32_t kCnsNamespace = 0x00, kCnsController = 0x01;

// Big-endian readers for CDB fields; the byte shift happens after promotion to int, which holds
// two bytes without overflow.
uint16_t Be16(std::span<const uint8_t> b, std::size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
uint32_t Be32(std::span<const uint8_t> b, std::size_t at) { return uint32_t{Be16(b, at)} << 16 | Be16(b, at + 2); }
uint64_t Be64(std::span<const uint8_t> b, std::size_t at) { return uint64_t{Be32(b, at)} << 32 | Be32(b, at + 4); }
void PutBe32(std::span<uint8_t> b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void PutBe64(std::span<uint8_t> b, std::size_t at, uint64_t v) {
    PutBe32(b, at, static_cast<uint32_t>(v >> 32));
    PutBe32(b, at + 4, static_cast<uint32_t>(v));
}

// An ASCII field of identify data, blank-padded into `length` bytes.
void PutField(std::span<uint8_t> out, std::size_t at, std::size_t length, std::span<const uint8_t> from) {
    for (std::size_t i = 0; i < length; ++i) {
        const uint8_t c = i < from.size() ? from[i] : ' ';
        // Non-printable bytes, including NULs in identify strings, become blanks, and a short
        // source is padded with blanks to the full length.
        out[at + i] = c >= 0x20 && c < 0x7F ? c : ' ';
    }
}

PassThroughResult Good(ScsiPassThrough& req, uint32_t transferred) {
    req.scsiStatus = 0;
    req.senseLength = 0;
    req.transferred = transferred;
    return PassThroughResult::Of(PassThroughKind::Answered);
}

PassThroughResult Respond(ScsiPassThrough& req, std::span<const uint8_t> answer, uint32_t allocation) {
    // Copies the smallest of answer, allocation length and caller buffer; a 96-byte INQUIRY answer
    // with allocation 36 transfers 36 bytes.
    const std::size_t n = std::min<std::size_t>({answer.size(), allocation, req.data.size()});
    std::copy_n(answer.begin(), n, req.data.begin());
    return Good(req, static_cast<uint32_t>(n));
}

// The completion status of a failed admin command as the sense a SCSI
// device would give.
PassThroughResult AdminRefused(ScsiPassThrough& req, uint16_t status) {
    // Status code type is taken from bits 10:8 and the status code from bits 7:0. Generic codes 1
    // and 2 map to invalid opcode and invalid field, and everything else to aborted command.
    const uint8_t sct = (status >> 8) & 0x07, sc = status & 0xFF;
    if (sct == 0 && sc == 0x01) return RefuseWithSense(req, kIllegalRequest, kAscInvalidOpcode, 0);
    if (sct == 0 && sc == 0x02) return RefuseWithSense(req, kIllegalRequest, kAscInvalidField, 0);
    return RefuseWithSense(req, kAbortedCommand, 0, 0);
}

}  // namespace

PassThroughResult RefuseWithSense(ScsiPassThrough& req, uint8_t key, uint8_t asc, uint8_t ascq, PassThroughKind kind) {
    req.sense.fill(0);
    // Fixed-format sense: response code 70h and sense key at byte 2. Additional length 10 makes 8
    // + 10 = 18 bytes in all, with ASC and ASCQ at bytes 12 and 13.
    req.sense[0] = 0x70;
    req.sense[2] = key;
    req.sense[7] = 10;
    req.sense[12] = asc;
    req.sense[13] = ascq;
    req.senseLength = 18;
    req.scsiStatus = kCheckCondition;
    req.transferred = 0;
    return PassThroughResult::Of(kind);
}

std::optional<NvmeNamespaceFormat> ParseNvmeNamespaceFormat(std::span<const uint8_t> id) {
    if (id.size() < 384) return std::nullopt;
    uint64_t size = 0;
    // The namespace size is little-endian in bytes 0..7, assembled from the top byte down.
    for (int i = 7; i >= 0; --i) size = size << 8 | id[i];   // NSZE
    // FLBAS bits 3:0 (and 6:5 above them) pick the LBA format; LBADS is a
    // power of two at byte 2 of the 4-byte format entry from byte 128.
    const uint8_t flbas = id[26];
    // FLBAS 0x21 has low nibble 1 and bits 6:5 equal to 1, giving index 17 and LBADS at 128 + 68 +
    // 2 = 198. The largest index, 63, has an entry ending at byte 383, hence the 384-byte minimum.
    const unsigned index = (flbas & 0x0F) | ((flbas >> 5) & 0x03) << 4;
    const uint8_t lbads = id[128 + 4 * index + 2];
    // Block sizes are limited to 512 bytes through 64 KiB; LBADS 12 gives 4096.
    if (lbads < 9 || lbads > 16) return std::nullopt;
    return NvmeNamespaceFormat{size, 1u << lbads};
}

std::optional<PassThroughResult> NvmeScsiTranslator::Identify(ScsiPassThrough& req, uint32_t cns,
                                                              std::span<uint8_t, 4096> out) {
    NvmeAdminCommand cmd;
    cmd.opcode = kAdminIdentify;
    // Only namespace identify targets a namespace; controller identify goes to nsid 0.
    cmd.nsid = cns == kCnsNamespace ? access_.nsid : 0;
    cmd.cdw10 = cns;
    cmd.data = out;
    cmd.timeoutSeconds = req.timeoutSeconds;
    const PassThroughResult r = access_.admin ? access_.admin(cmd) : PassThroughResult::Of(PassThroughKind::NotSupported);
    // nullopt means success with out filled. A transport failure is passed on unchanged, and a
    // completed command with nonzero status becomes SCSI sense.
    if (r.kind != PassThroughKind::Answered) return r;
    if (cmd.status != 0) return AdminRefused(req, cmd.status);
    return std::nullopt;
}

std::optional<PassThroughResult> NvmeScsiTranslator::Format(ScsiPassThrough& req, NvmeNamespaceFormat& out) {
    // format_ is set only after a successful parse, so a failed identify or an unusable format is
    // tried again on the next call.
    if (!format_) {
        std::array<uint8_t, 4096> id{};
        if (auto failed = Identify(req, kCnsNamespace, id)) return failed;
        format_ = ParseNvmeNamespaceFormat(id);
        if (!format_) return RefuseWithSense(req, kAbortedCommand, 0, 0);
    }
    out = *format_;
    return std::nullopt;
}

PassThroughResult NvmeScsiTranslator::Execute(ScsiPassThrough& req) {
    req.scsiStatus = 0;
    req.senseLength = 0;
    req.transferred = 0;
    // A CDB length of zero or beyond the buffer is rejected before any byte is read, and no sense
    // is set.
    if (req.cdbLength == 0 || req.cdbLength > req.cdb.size()) return PassThroughResult::Of(PassThroughKind::Failed);
    const auto& c = req.cdb;
    switch (c[0]) {
        case 0x00: return Good(req, 0);   // TEST UNIT READY
        case 0x12: return Inquiry(req);
        case 0x25: return ReadCapacity(req, false);
        case 0x9E:
            // Opcode 9Eh is READ CAPACITY(16) only with service action 10h; other service actions
            // fall through to the unsupported-opcode refusal.
            if ((c[1] & 0x1F) == 0x10) return ReadCapacity(req, true);
            break;
        // The 10-byte forms carry a 32-bit LBA at bytes 2..5 and a 16-bit count at 7..8. The
        // 16-byte forms carry a 64-bit LBA at 2..9 and a 32-bit count at 10..13.
        case 0x28: return ReadWrite(req, Be32(c, 2), Be16(c, 7), false);
        case 0x2A: return ReadWrite(req, Be32(c, 2), Be16(c, 7), true);
        case 0x88: return ReadWrite(req, Be64(c, 2), Be32(c, 10), false);
        case 0x8A: return ReadWrite(req, Be64(c, 2), Be32(c, 10), true);
        case 0xA2: return Security(req, false);
        case 0xB5: return Security(req, true);
        default: break;
    }
    // Unknown opcodes get invalid-opcode sense but carry NotSupported as the result kind.
    return RefuseWithSense(req, kIllegalRequest, kAscInvalidOpcode, 0, PassThroughKind::NotSupported);
}

PassThroughResult NvmeScsiTranslator::Inquiry(ScsiPassThrough& req) {
    const auto& c = req.cdb;
    const bool evpd = c[1] & 0x01;
    const uint16_t allocation = Be16(c, 3);
    // A page code without EVPD is invalid; with EVPD only pages 00h and 80h are served.
    if (!evpd && c[2] != 0) return RefuseWithSense(req, kIllegalRequest, kAscInvalidField, 0);
    if (evpd && c[2] == 0x00) {
        // Supported-pages list: page 00h, length 2, then codes 00h and 80h.
        const std::array<uint8_t, 6> pages{0x00, 0x00, 0x00, 0x02, 0x00, 0x80};
        return Respond(req, pages, allocation);
    }
    if (evpd && c[2] != 0x80) return RefuseWithSense(req, kIllegalRequest, kAscInvalidField, 0);

    std::array<uint8_t, 4096> id{};
    if (auto failed = Identify(req, kCnsController, id)) return *failed;
    // Serial, model and firmware of the controller identify data start at bytes 4, 24 and 64, and
    // are 20, 40 and 8 bytes long.
    const std::span<const uint8_t> serial(id.data() + 4, 20), model(id.data() + 24, 40), firmware(id.data() + 64, 8);
    if (evpd) {   // unit serial number: SN without its padding
        std::size_t n = serial.size();
        while (n > 0 && (serial[n - 1] == ' ' || serial[n - 1] == 0)) --n;
        std::vector<uint8_t> page(4 + n, 0);
        page[1] = 0x80;
        page[3] = static_cast<uint8_t>(n);
        PutField(page, 4, n, serial);
        return Respond(req, page, allocation);
    }
    std::array<uint8_t, 96> r{};
    r[2] = 0x06;   // SPC-4
    r[3] = 0x02;   // response data format
    // Additional length counts the bytes after byte 4: 96 - 5 = 91.
    r[4] = static_cast<uint8_t>(r.size() - 5);
    r[7] = 0x02;   // command queueing
    constexpr std::string_view kVendor = "NVMe";
    PutField(r, 8, 8, std::span(reinterpret_cast<const uint8_t*>(kVendor.data()), kVendor.size()));
    // Model is cut to 16 of its 40 bytes and firmware to 4 of 8, and the first 8 serial characters
    // fill bytes 36..43.
    PutField(r, 16, 16, model);
    PutField(r, 32, 4, firmware);
    PutField(r, 36, 8, serial);
    return Respond(req, r, allocation);
}

PassThroughResult NvmeScsiTranslator::ReadCapacity(ScsiPassThrough& req, bool sixteen) {
    NvmeNamespaceFormat f;
    if (auto failed = Format(req, f)) return *failed;
    // An empty namespace reports last LBA 0 instead of wrapping.
    const uint64_t last = f.blocks == 0 ? 0 : f.blocks - 1;
    if (!sixteen) {
        std::array<uint8_t, 8> r{};
        // READ CAPACITY(10) saturates at FFFFFFFFh, the value any namespace of 2^32 or more blocks
        // reports.
        PutBe32(r, 0, static_cast<uint32_t>(std::min<uint64_t>(last, 0xFFFFFFFF)));
        PutBe32(r, 4, f.blockSize);
        return Respond(req, r, 8);
    }
    std::array<uint8_t, 32> r{};
    PutBe64(r, 0, last);
    PutBe32(r, 8, f.blockSize);
    // The 16-byte form honours the allocation length in CDB bytes 10..13; the answer's bytes after
    // the block size stay zero.
    return Respond(req, r, Be32(req.cdb, 10));
}

PassThroughResult NvmeScsiTranslator::ReadWrite(ScsiPassThrough& req, uint64_t lba, uint32_t blocks, bool write) {
    NvmeNamespaceFormat f;
    if (auto failed = Format(req, f)) return *failed;
    // Checks the range without overflow by comparing against the remaining blocks; with 1000
    // blocks and LBA 990, 10 blocks pass and 11 are refused.
    if (lba > f.blocks || blocks > f.blocks - lba) return RefuseWithSense(req, kIllegalRequest, kAscLbaOutOfRange, 0);
    const uint64_t bytes = uint64_t{blocks} * f.blockSize;
    // A data buffer smaller than the transfer fails without sense.
    if (bytes > req.data.size()) return PassThroughResult::Of(PassThroughKind::Failed);
    // Byte offsets are LBA times block size, and a missing callback counts as NotSupported.
    const auto io = write ? (access_.write ? access_.write(lba * f.blockSize, req.data.first(bytes)) : IoError::NotSupported)
                          : (access_.read ? access_.read(lba * f.blockSize, req.data.first(bytes)) : IoError::NotSupported);
    switch (io) {
        case IoError::None: return Good(req, static_cast<uint32_t>(bytes));
        case IoError::NotFound: return PassThroughResult::Of(PassThroughKind::DeviceGone);
        case IoError::NotSupported: return PassThroughResult::Of(PassThroughKind::NotSupported);
        case IoError::AccessDenied: return PassThroughResult::Of(PassThroughKind::AccessDenied);
        // Any other I/O error becomes medium-error sense, with a different ASC for writes and
        // reads.
        default: return RefuseWithSense(req, kMediumError, write ? 0x0C : 0x11, 0);
    }
}

PassThroughResult NvmeScsiTranslator::Security(ScsiPassThrough& req, bool send) {
    const auto& c = req.cdb;
    // SECURITY PROTOCOL, SP SPECIFIC, INC_512, TRANSFER/ALLOCATION LENGTH.
    uint64_t bytes = Be32(c, 6);
    // The INC_512 bit (byte 4, bit 7) counts the length in 512-byte units, so 2 becomes 1024
    // bytes.
    if (c[4] & 0x80) bytes *= 512;
    // Both limits apply after scaling, so the scaled length must fit the buffer and the 32-bit
    // cdw11.
    if (bytes > req.data.size() || bytes > 0xFFFFFFFFu) return RefuseWithSense(req, kIllegalRequest, kAscInvalidField, 0);
    NvmeAdminCommand cmd;
    cmd.opcode = send ? kAdminSecuritySend : kAdminSecurityReceive;
    // The security protocol goes to cdw10 bits 31:24 and the protocol-specific field to bits 23:8.
    cmd.cdw10 = uint32_t{c[1]} << 24 | uint32_t{Be16(c, 2)} << 8;
    cmd.cdw11 = static_cast<uint32_t>(bytes);
    cmd.data = req.data.first(bytes);
    cmd.toDevice = send;
    cmd.timeoutSeconds = req.timeoutSeconds;
    const PassThroughResult r = access_.admin ? access_.admin(cmd) : PassThroughResult::Of(PassThroughKind::NotSupported);
    if (r.kind != PassThroughKind::Answered) return r;
    if (cmd.status != 0) return AdminRefused(req, cmd.status);
    // Success reports the full requested length as transferred.
    return Good(req, static_cast<uint32_t>(bytes));
}

}  // namespace care::platform
