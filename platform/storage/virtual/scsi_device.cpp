/*
 * Answers SCSI pass-through requests for a virtual drive. Execute checks the CDB length, applies
 * fault injection, hands the request to Dispatch and writes a log line. Dispatch routes each
 * opcode to a handler that fills req.data, the status and the sense. Handlers return false only
 * when the request cannot be carried (wrong data direction or too small a buffer); command
 * failures are reported as CHECK CONDITION, with fixed-format sense except for ATA PASS-THROUGH.
 * When an AtaDevice is attached, media access, INQUIRY page 89h, ATA PASS-THROUGH and SECURITY
 * PROTOCOL run through it. lastOutput_ and lastExtend_ keep the registers of the latest
 * passed-through command for a later RETURN RESPONSE.
 */
#include "platform/storage/virtual/scsi_device.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/storage/virtual/byte_fields.h"
#include "platform/storage/virtual/identify_data.h"
#include "platform/storage/virtual/sat_translator.h"

namespace care::platform::vdrive {
namespace {

enum : uint8_t {
    kTestUnitReady = 0x00, kRequestSense = 0x03, kInquiry = 0x12, kModeSense6 = 0x1A, kStartStopUnit = 0x1B,
    kPreventAllowRemoval = 0x1E, kReadCapacity10 = 0x25, kRead10 = 0x28, kWrite10 = 0x2A,
    kSynchronizeCache10 = 0x35, kModeSense10 = 0x5A, kRead16 = 0x88, kWrite16 = 0x8A, kSynchronizeCache16 = 0x91,
    kServiceActionIn16 = 0x9E, kSecurityProtocolIn = 0xA2, kSecurityProtocolOut = 0xB5,
};
constexpr uint8_t kReadCapacity16Action = 0x10;

// Additional sense codes.
constexpr uint8_t kAscInvalidOpcode = 0x20, kAscLbaOutOfRange = 0x21, kAscInvalidField = 0x24,
                  kAscUnrecoveredRead = 0x11, kAscPassThroughInfo = 0x1D;

// Gives the minimum CDB length from the opcode's group code in its top three bits. For example,
// 28h is group 1 and needs 10 bytes, and 85h is group 4 and needs 16. Other groups fall back to
// the shortest length of 6.
uint8_t CdbLength(uint8_t opcode) {
    switch (opcode >> 5) {
    case 0: return 6;
    case 1: case 2: return 10;
    case 4: return 16;
    case 5: return 12;
    default: return 6;
    }
}

// Only the opposite direction refuses a data phase; every other direction value accepts it.
bool AcceptsIn(const ScsiPassThrough& r) { return r.direction != ScsiDirection::Out; }
bool AcceptsOut(const ScsiPassThrough& r) { return r.direction != ScsiDirection::In; }

std::string FirmwareRevision(const std::string& firmware) {
    // SAT: the last four characters of the firmware field unless blank.
    std::string padded = firmware;
    padded.resize(8, ' ');
    std::string tail = padded.substr(4, 4);
    return tail.find_first_not_of(' ') == std::string::npos ? padded.substr(0, 4) : tail;
}

std::string FormatLine(const ScsiPassThrough& req) {
    std::string line = "SCSI cdb=";
    char hex[4];
    // Bounded by both cdbLength and the buffer size, so a bad length cannot read past the CDB.
    for (uint8_t i = 0; i < req.cdbLength && i < req.cdb.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%02X", req.cdb[i]);
        line += hex;
    }
    char tail[64];
    if (req.scsiStatus == kScsiCheckCondition) {
        // Response codes 72h and above are treated as descriptor format, with the key, ASC and
        // ASCQ in bytes 1-3. Fixed format keeps them in bytes 2, 12 and 13. The 7Fh mask drops the
        // VALID bit.
        bool descriptor = (req.sense[0] & 0x7F) >= 0x72;
        uint8_t key = descriptor ? req.sense[1] : req.sense[2];
        uint8_t asc = descriptor ? req.sense[2] : req.sense[12];
        uint8_t ascq = descriptor ? req.sense[3] : req.sense[13];
        std::snprintf(tail, sizeof tail, " -> sts=%02X sense=%02X/%02X/%02X", req.scsiStatus, key & 0x0F, asc, ascq);
    } else {
        std::snprintf(tail, sizeof tail, " -> sts=%02X", req.scsiStatus);
    }
    return line + tail;
}

// Sense for an ATA error behind a translated command.
void SenseForAtaError(const AtaOutput& out, uint8_t& key, uint8_t& asc, uint8_t& ascq) {
    // UNC maps to MEDIUM ERROR with unrecovered read, and IDNF to ILLEGAL REQUEST with LBA out of
    // range. Every other error becomes ABORTED COMMAND with ASC 0. UNC wins when both bits are
    // set.
    asc = ascq = 0;
    if (out.error & kErrorUnc) {
        key = kSenseMedium;
        asc = kAscUnrecoveredRead;
    } else if (out.error & kErrorIdnf) {
        key = kSenseIllegalRequest;
        asc = kAscLbaOutOfRange;
    } else {
        key = kSenseAborted;
    }
}

}  // namespace

// Keeps references to config, image and log, so these must outlive the device; ata may be null.
ScsiDevice::ScsiDevice(const DriveConfig& config, DiskImage& image, AtaDevice* ata, DriveClock clock,
                       const CommandLog& log)
    : config_(config), image_(image), ata_(ata), clock_(std::move(clock)), log_(log) {}

void ScsiDevice::Good(ScsiPassThrough& req, uint32_t transferred) {
    req.scsiStatus = kScsiGood;
    req.senseLength = 0;
    req.transferred = transferred;
}

void ScsiDevice::Check(ScsiPassThrough& req, uint8_t key, uint8_t asc, uint8_t ascq) {
    req.scsiStatus = kScsiCheckCondition;
    req.senseLength = BuildFixedSense(req.sense, key, asc, ascq);
    req.transferred = 0;
}

void ScsiDevice::Respond(ScsiPassThrough& req, std::span<const uint8_t> response, uint32_t allocation) {
    // The copy is cut to the smallest of the response, the allocation length and the buffer. For
    // example, the 96-byte standard INQUIRY with allocation length 36 transfers 36 bytes.
    std::size_t n = std::min<std::size_t>({response.size(), allocation, req.data.size()});
    std::copy_n(response.begin(), n, req.data.begin());
    Good(req, static_cast<uint32_t>(n));
}

bool ScsiDevice::FailInjected(uint8_t opcode) {
    // Only the configured opcode is affected. The counter lives in the persisted drive state, so
    // it carries across processes. Commands are let through until the counter reaches failAfter:
    // with failAfter 2, the first two pass and every later one fails. If the state cannot be
    // opened, the command fails.
    if (!config_.failScsiCommand || *config_.failScsiCommand != opcode) return false;
    auto session = StateSession::Open(config_, clock_());
    if (!session) return true;
    bool fail = session->state().failCounter++ >= config_.failAfter;
    session->Save();
    return fail;
}

bool ScsiDevice::Execute(ScsiPassThrough& req) {
    // Outputs are reset first so a reused request never shows stale status, sense or transfer
    // count.
    req.scsiStatus = kScsiGood;
    req.senseLength = 0;
    req.transferred = 0;
    req.sense.fill(0);
    // An empty, oversize or too-short CDB is not carried and not logged.
    if (req.cdbLength == 0 || req.cdbLength > req.cdb.size() || req.cdbLength < CdbLength(req.cdb[0])) return false;
    bool carried = true;
    if (FailInjected(req.cdb[0])) {
        // In transport mode the request counts as not carried; otherwise it ends with ABORTED
        // COMMAND.
        if (config_.failMode == FailMode::Transport) carried = false;
        else Check(req, kSenseAborted, 0, 0);
    } else {
        carried = Dispatch(req);
    }
    // Logged after dispatch so the line shows the final status and sense.
    if (log_.enabled()) log_.Append(carried ? FormatLine(req) : FormatLine(req) + " (not carried)");
    return carried;
}

bool ScsiDevice::Dispatch(ScsiPassThrough& req) {
    const auto& c = req.cdb;
    switch (c[0]) {
    case kTestUnitReady:
    case kStartStopUnit:
    case kPreventAllowRemoval:
        // Accepted without any effect on the drive.
        Good(req);
        return true;
    case kRequestSense: {
        std::array<uint8_t, 32> none{};
        uint8_t n = BuildFixedSense(none, kSenseNone, 0, 0);
        // Always reports no sense; sense from earlier commands is not kept.
        Respond(req, std::span<const uint8_t>(none.data(), n), c[4]);
        return true;
    }
    case kInquiry: return Inquiry(req);
    case kModeSense6: return ModeSense(req, false);
    case kModeSense10: return ModeSense(req, true);
    case kReadCapacity10: return ReadCapacity(req, false);
    case kServiceActionIn16:
        // Other service actions of 9Eh fall through to invalid opcode.
        if ((c[1] & 0x1F) != kReadCapacity16Action) break;
        return ReadCapacity(req, true);
    case kRead10:
    case kWrite10:
        // The (10) forms carry a 32-bit LBA at bytes 2-5 and a 16-bit length at bytes 7-8. The
        // (16) forms carry a 64-bit LBA at bytes 2-9 and a 32-bit length at bytes 10-13.
        return ReadWrite(req, GetBe32(c, 2), GetBe16(c, 7), c[0] == kWrite10);
    case kRead16:
    case kWrite16:
        return ReadWrite(req, GetBe64(c, 2), GetBe32(c, 10), c[0] == kWrite16);
    case kSynchronizeCache10:
    case kSynchronizeCache16:
        image_.Flush();
        Good(req);
        return true;
    case kAtaPassThrough12:
    case kAtaPassThrough16:
        // Breaking out makes both opcodes end like any unknown one.
        if (!ata_) break;   // no ATA device behind this one
        return AtaPassThrough(req);
    case kSecurityProtocolIn:
    case kSecurityProtocolOut:
        // libata translates these for a device with trusted computing; a
        // bridge or a device without it does not know the command.
        if (!KernelSatl() || !(config_.tcgOpal || config_.ieee1667)) break;
        return SecurityProtocol(req, c[0] == kSecurityProtocolOut);
    default: break;
    }
    // Unknown operations are still carried, and end with ILLEGAL REQUEST, invalid operation code.
    Check(req, kSenseIllegalRequest, kAscInvalidOpcode, 0);
    return true;
}

bool ScsiDevice::Inquiry(ScsiPassThrough& req) {
    const auto& c = req.cdb;
    const bool evpd = c[1] & 0x01;
    const uint8_t page = c[2];
    const uint16_t allocation = GetBe16(c, 3);
    std::vector<uint8_t> r;
    // When a translated ATA device stands behind, the standard data names the drive as a SATL
    // does: vendor ATA, the model, and the firmware revision. The USB bridge SSD flavour and
    // drives without ATA show the configured vendor, product and revision instead.
    const bool sat = ata_ != nullptr && config_.flavour != Flavour::UsbBridgeSsd;
    if (!evpd) {
        if (page != 0) {
            Check(req, kSenseIllegalRequest, kAscInvalidField, 0);
            return true;
        }
        r.assign(96, 0);
        r[0] = 0x00;                                   // direct-access block device
        r[1] = config_.Removable() ? 0x80 : 0x00;
        r[2] = 0x06;                                   // SPC-4
        r[3] = 0x02;                                   // response data format
        // The additional length counts the bytes after byte 4: 96 - 5 = 91.
        r[4] = static_cast<uint8_t>(r.size() - 5);
        if (sat) {
            PutPaddedAscii(r, 8, 8, "ATA");
            PutPaddedAscii(r, 16, 16, config_.model.substr(0, 16));
            PutPaddedAscii(r, 32, 4, FirmwareRevision(config_.firmware));
        } else {
            PutPaddedAscii(r, 8, 8, config_.vendor);
            PutPaddedAscii(r, 16, 16, config_.product.substr(0, 16));
            PutPaddedAscii(r, 32, 4, config_.revision.substr(0, 4));
        }
        Respond(req, r, allocation);
        return true;
    }
    switch (page) {
    case 0x00: {   // supported pages
        std::vector<uint8_t> pages{0x00, 0x80};
        // Page 89h is listed only when an ATA device exists to answer it, matching the check in
        // its case.
        if (ata_) pages.push_back(0x89);
        pages.push_back(0xB1);
        r.assign(4 + pages.size(), 0);
        r[1] = 0x00;
        r[3] = static_cast<uint8_t>(pages.size());
        std::copy(pages.begin(), pages.end(), r.begin() + 4);
        break;
    }
    case 0x80:     // unit serial number
        // The page length is the serial's length, and the serial is copied unpadded.
        r.assign(4 + config_.serial.size(), 0);
        r[1] = 0x80;
        r[3] = static_cast<uint8_t>(config_.serial.size());
        std::copy(config_.serial.begin(), config_.serial.end(), r.begin() + 4);
        break;
    case 0x89: {   // ATA information: SATL identity, device signature, IDENTIFY data
        if (!ata_) {
            Check(req, kSenseIllegalRequest, kAscInvalidField, 0);
            return true;
        }
        std::array<uint8_t, 512> identify{};
        AtaInput in;
        in.command = 0xEC;
        // IDENTIFY DEVICE is run on the ATA device for each request, so the page reflects the
        // device's current answer.
        auto out = ata_->Execute(in, identify, "sat");
        if (!out || out->Failed()) {
            Check(req, kSenseAborted, 0, 0);
            return true;
        }
        r.assign(572, 0);
        r[1] = 0x89;
        // Page length 568 = 572 - 4. The 512 IDENTIFY bytes start at offset 60 and end the page.
        PutBe16(r, 2, static_cast<uint16_t>(r.size() - 4));
        PutPaddedAscii(r, 8, 8, "VIRTUAL");
        PutPaddedAscii(r, 16, 16, "Virtual SATL");
        PutPaddedAscii(r, 32, 4, "1.0");
        r[36] = 0x34;   // register device-to-host FIS with the ATA signature
        r[38] = kStatusGood;
        r[39] = 0x01;
        r[40] = 0x01;   // LBA low
        r[48] = 0x01;   // count
        r[56] = 0xEC;   // command that produced the data
        std::copy(identify.begin(), identify.end(), r.begin() + 60);
        break;
    }
    case 0xB1:     // block device characteristics
        r.assign(64, 0);
        r[1] = 0xB1;
        PutBe16(r, 2, 0x003C);
        // The USB stick reports neither a rotation rate nor a form factor code. Other flavours
        // report the configured rpm, with form factor 02h when rotating and 03h otherwise.
        PutBe16(r, 4, config_.flavour == Flavour::UsbStick ? 0 : config_.rpm);
        r[7] = config_.flavour == Flavour::UsbStick ? 0 : (config_.Rotating() ? 0x02 : 0x03);
        break;
    default:
        Check(req, kSenseIllegalRequest, kAscInvalidField, 0);
        return true;
    }
    Respond(req, r, allocation);
    return true;
}

bool ScsiDevice::ReadCapacity(ScsiPassThrough& req, bool sixteen) {
    // The response holds the last LBA, not the number of sectors.
    const uint64_t last = config_.sectors - 1;
    std::vector<uint8_t> r;
    if (!sixteen) {
        r.assign(8, 0);
        // Values beyond 32 bits are capped at FFFFFFFFh, which tells the host to use READ CAPACITY
        // (16).
        PutBe32(r, 0, static_cast<uint32_t>(std::min<uint64_t>(last, 0xFFFFFFFF)));
        PutBe32(r, 4, config_.sectorSize);
        // The (10) form always answers 8 bytes; the (16) form honours the allocation length in
        // bytes 10-13.
        Respond(req, r, 8);
        return true;
    }
    r.assign(32, 0);
    PutBe64(r, 0, last);
    PutBe32(r, 8, config_.sectorSize);
    uint32_t perPhysical = config_.physicalSectorSize / config_.sectorSize;
    uint8_t exponent = 0;
    while ((1u << exponent) < perPhysical) ++exponent;
    r[13] = exponent;
    // Set only when trim is configured and an ATA device is present.
    if (config_.trim && ata_) r[14] = 0xC0;   // thin provisioned, trimmed blocks read zero
    Respond(req, r, GetBe32(req.cdb, 10));
    return true;
}

bool ScsiDevice::ModeSense(ScsiPassThrough& req, bool ten) {
    // Header only: no block descriptors and no pages; not write protected.
    std::vector<uint8_t> r(ten ? 8 : 4, 0);
    // The mode data length excludes its own field: 6 of the 8-byte header, or 3 of the 4-byte one.
    if (ten) PutBe16(r, 0, 6);
    else r[0] = 3;
    Respond(req, r, ten ? GetBe16(req.cdb, 7) : req.cdb[4]);
    return true;
}

bool ScsiDevice::ReadWrite(ScsiPassThrough& req, uint64_t lba, uint32_t blocks, bool write) {
    // A wrong direction or a buffer smaller than the requested blocks is checked before the range,
    // and means the request is not carried.
    if (write ? !AcceptsOut(req) : !AcceptsIn(req)) return false;
    const uint64_t bytes = uint64_t(blocks) * config_.sectorSize;
    if (bytes > req.data.size()) return false;
    // Compares blocks with the room left after lba instead of summing lba + blocks, which could
    // overflow.
    if (lba >= config_.sectors || blocks > config_.sectors - lba) {
        // A zero-length transfer is good at any LBA up to and including the capacity. With 1000
        // sectors, LBA 1000 with 0 blocks succeeds, and LBA 1001 fails.
        if (blocks == 0 && lba <= config_.sectors) {
            Good(req);
            return true;
        }
        Check(req, kSenseIllegalRequest, kAscLbaOutOfRange, 0);
        return true;
    }
    // Without an ATA device the image is accessed directly, with write error (0Ch) or unrecovered
    // read as the sense on failure.
    if (!ata_) {
        auto span = req.data.first(bytes);
        bool ok = write ? image_.Write(lba * config_.sectorSize, span) : image_.Read(lba * config_.sectorSize, span);
        if (!ok) {
            Check(req, kSenseMedium, write ? 0x0C : kAscUnrecoveredRead, 0);   // write error / unrecovered read
            return true;
        }
        Good(req, static_cast<uint32_t>(bytes));
        return true;
    }
    // Through the ATA device, 65536 sectors per command at most.
    uint64_t done = 0;
    while (done < blocks) {
        uint64_t n = std::min<uint64_t>(blocks - done, 65536);
        AtaInput in;
        in.command = write ? 0x35 : 0x25;   // WRITE/READ DMA EXT
        // ATA COUNT 0 means 65536 sectors, so a full chunk is sent as 0. For example, 70000 blocks
        // run as a chunk of 65536 and then one of 4464.
        in.count = static_cast<uint16_t>(n == 65536 ? 0 : n);
        in.lba = lba + done;
        // Device bit 6 selects LBA addressing.
        in.device = 0x40;
        auto out = ata_->Execute(in, req.data.subspan(done * config_.sectorSize, n * config_.sectorSize), "sat");
        if (!out) return false;
        // A failed chunk stops the transfer and reports 0 bytes transferred, even when earlier
        // chunks went through.
        if (out->Failed()) {
            uint8_t key, asc, ascq;
            SenseForAtaError(*out, key, asc, ascq);
            Check(req, key, asc, ascq);
            return true;
        }
        done += n;
    }
    Good(req, static_cast<uint32_t>(bytes));
    return true;
}

bool ScsiDevice::KernelSatl() const { return config_.DirectAta(); }

bool ScsiDevice::AtaPassThrough(ScsiPassThrough& req) {
    // The span is cut to cdbLength, so the decoder's length check sees the CDB's own size.
    auto cmd = DecodeAtaPassThrough(std::span<const uint8_t>(req.cdb.data(), req.cdbLength), config_.sectorSize);
    // The kernel's translation filters the trusted commands (5Ch-5Fh) unless
    // booted with libata.allow_tpm=1, which no machine of ours is.
    const bool filtered = cmd && KernelSatl() && cmd->ata.command >= 0x5C && cmd->ata.command <= 0x5F;
    if (!cmd || filtered) {
        Check(req, kSenseIllegalRequest, kAscInvalidField, 0);
        return true;
    }
    // Builds sense from lastOutput_, so that field must be set before this runs. ASC is 0 and
    // kAscPassThroughInfo is passed as ASCQ.
    auto returnRegisters = [&](uint8_t key, uint8_t ascq) {
        req.scsiStatus = kScsiCheckCondition;
        req.senseLength = BuildAtaReturnSense(req.sense, key, 0, ascq, lastOutput_, lastExtend_);
    };
    if (cmd->protocol == SatProtocol::ReturnResponse) {
        // Hands back the outputs of the previous command without running one.
        returnRegisters(kSenseRecovered, kAscPassThroughInfo);
        return true;
    }
    // The ATA device states how many bytes the command moves and in which direction, and the CDB's
    // description is checked against that.
    AtaTransfer need = ata_->Transfer(cmd->ata);
    const bool in = need.direction == DataDirection::In, out = need.direction == DataDirection::Out;
    std::span<uint8_t> data;
    if (need.direction != DataDirection::None) {
        // The data phase the CDB describes must match what the device moves.
        bool agrees = cmd->HasData() && cmd->fromDevice == in && cmd->transferBytes >= need.bytes;
        if (!agrees) {
            // A mismatch is reported as a device abort, and it updates lastOutput_ so a later
            // RETURN RESPONSE returns that abort.
            lastOutput_ = AtaAbort(cmd->ata);
            lastExtend_ = cmd->extend || IsExtCommand(cmd->ata.command);
            req.scsiStatus = kScsiCheckCondition;
            req.senseLength = BuildAtaReturnSense(req.sense, kSenseAborted, 0, 0, lastOutput_, lastExtend_);
            return true;
        }
        // Only need.bytes of the buffer are passed on, so a longer described transfer moves no
        // extra data.
        if ((in && !AcceptsIn(req)) || (out && !AcceptsOut(req)) || req.data.size() < need.bytes) return false;
        data = req.data.first(need.bytes);
    }
    auto result = ata_->Execute(cmd->ata, data, "sat");
    if (!result) return false;
    // Registers are recorded for every executed command, failed or not.
    lastOutput_ = *result;
    lastExtend_ = cmd->extend || IsExtCommand(cmd->ata.command);
    if (result->Failed()) {
        returnRegisters(kSenseAborted, 0);
        return true;
    }
    if (cmd->ckCond) {
        returnRegisters(kSenseRecovered, kAscPassThroughInfo);
        // With CK_COND the data still moved, so the transfer count is set next to the returned
        // registers.
        req.transferred = static_cast<uint32_t>(need.bytes);
        return true;
    }
    Good(req, in || out ? static_cast<uint32_t>(need.bytes) : 0);
    return true;
}

bool ScsiDevice::SecurityProtocol(ScsiPassThrough& req, bool send) {
    const auto& c = req.cdb;
    // As libata translates it: a byte length rounded up to whole blocks,
    // or blocks with INC_512; TRUSTED SEND/RECEIVE with the protocol in
    // Features, the length in Count and LBA Low, SP SPECIFIC in LBA Mid/High.
    const uint32_t length = GetBe32(c, 6);
    const bool inc512 = c[4] & 0x80;
    // The limits follow from the ATA fields. With INC_512 the length is a block count that must
    // fit 16 bits. Otherwise it is bytes that round up to at most FFFFh blocks: 1FFFE00h = 65535 *
    // 512.
    if (inc512 ? length > 0xFFFF : length > 0x01FFFE00) {
        Check(req, kSenseIllegalRequest, kAscInvalidField, 0);
        return true;
    }
    // A 600-byte request without INC_512 becomes 2 blocks that move 600 bytes. With INC_512,
    // length 2 means 2 blocks and 1024 bytes.
    const uint32_t blocks = inc512 ? length : (length + 511) / 512;
    const uint32_t bytes = inc512 ? length * 512 : length;
    if (send ? !AcceptsOut(req) : !AcceptsIn(req)) return false;
    if (req.data.size() < bytes) return false;
    AtaInput in;
    in.command = send ? 0x5E : 0x5C;
    in.feature = c[1];
    in.count = static_cast<uint16_t>(blocks & 0xFF);
    // The block count is split between Count (its bits 7:0) and LBA Low (its bits 15:8). CDB byte
    // 3 goes to LBA Mid and byte 2 to LBA High.
    in.lba = (blocks >> 8 & 0xFF) | uint64_t{c[3]} << 8 | uint64_t{c[2]} << 16;
    in.device = 0x40;
    // The ATA side moves whole 512-byte blocks, so a zeroed buffer of blocks*512 bytes is used and
    // only the requested bytes are copied in or out.
    std::vector<uint8_t> block(std::size_t{blocks} * 512, 0);
    if (send) std::copy_n(req.data.begin(), bytes, block.begin());
    auto out = ata_->Execute(in, block, "sat");
    if (!out) return false;
    if (out->Failed()) {
        uint8_t key, asc, ascq;
        SenseForAtaError(*out, key, asc, ascq);
        Check(req, key, asc, ascq);
        return true;
    }
    if (!send) std::copy_n(block.begin(), bytes, req.data.begin());
    Good(req, bytes);
    return true;
}

}  // namespace care::platform::vdrive
