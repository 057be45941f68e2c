/*
 * Decodes ATA PASS-THROUGH (12) and (16) CDBs into an ATA register set plus a description of the
 * data phase, and builds the two sense formats that carry results back. DecodeAtaPassThrough first
 * extracts the flag bits and registers. It then checks the flags against the protocol and computes
 * transferBytes from the length field and the transfer unit. Each sense builder zeroes the 32-byte
 * buffer, fills it and returns how many bytes are valid.
 */
#include "platform/storage/virtual/sat_translator.h"

#include <algorithm>

namespace care::platform::vdrive {
namespace {

bool IsDataIn(SatProtocol p) { return p == SatProtocol::PioIn || p == SatProtocol::UdmaIn; }
bool IsDataOut(SatProtocol p) { return p == SatProtocol::PioOut || p == SatProtocol::UdmaOut; }

}  // namespace

std::optional<SatCommand> DecodeAtaPassThrough(std::span<const uint8_t> cdb, uint32_t logicalSectorSize) {
    SatCommand c;
    // The layout is chosen from byte 0 alone: any opcode other than 85h is decoded with the
    // 12-byte layout.
    const bool sixteen = cdb[0] == kAtaPassThrough16;
    if (cdb.size() < (sixteen ? 16u : 12u)) return std::nullopt;
    // Byte 1 bits 4:1 give PROTOCOL and bit 0 gives EXTEND, which only the 16-byte form honours.
    // Byte 2 holds CK_COND, T_TYPE, T_DIR, BYTE_BLOCK and T_LENGTH, from bit 5 down.
    c.protocol = static_cast<SatProtocol>((cdb[1] >> 1) & 0x0F);
    c.extend = sixteen && (cdb[1] & 0x01);
    c.ckCond = cdb[2] & 0x20;
    const bool tType = cdb[2] & 0x10;
    c.fromDevice = cdb[2] & 0x08;
    const bool byteBlock = cdb[2] & 0x04;
    c.tLength = cdb[2] & 0x03;

    AtaInput& a = c.ata;
    if (sixteen) {
        a.feature = cdb[4];
        a.count = cdb[6];
        // In the 16-byte form the LBA low, mid and high bytes sit at every other byte.
        a.lba = uint64_t(cdb[8]) | uint64_t(cdb[10]) << 8 | uint64_t(cdb[12]) << 16;
        if (c.extend) {
            // With EXTEND the (15:8) bytes carry the upper halves.
            a.feature |= uint16_t(cdb[3]) << 8;
            a.count |= uint16_t(cdb[5]) << 8;
            // For example, cdb[7] = 01h sets LBA bit 24.
            a.lba |= uint64_t(cdb[7]) << 24 | uint64_t(cdb[9]) << 32 | uint64_t(cdb[11]) << 40;
        }
        a.device = cdb[13];
        a.command = cdb[14];
    } else {
        a.feature = cdb[3];
        a.count = cdb[4];
        a.lba = uint64_t(cdb[5]) | uint64_t(cdb[6]) << 8 | uint64_t(cdb[7]) << 16;
        a.device = cdb[8];
        a.command = cdb[9];
    }

    switch (c.protocol) {
    case SatProtocol::NonData:
    case SatProtocol::DeviceDiagnostic:
    case SatProtocol::ReturnResponse:
        // Non-data protocols must not describe a data phase, so any nonzero T_LENGTH rejects them.
        if (c.tLength != 0) return std::nullopt;   // no data phase may be described
        return c;
    case SatProtocol::PioIn: case SatProtocol::PioOut: case SatProtocol::Dma: case SatProtocol::DmaQueued:
    case SatProtocol::UdmaIn: case SatProtocol::UdmaOut: case SatProtocol::Fpdma:
        break;
    default:
        return std::nullopt;   // resets are not offered
    }
    // A data protocol needs a transfer length in FEATURE or COUNT (the
    // TPSIU form is not offered), and T_DIR must agree with it.
    if (c.tLength == 0 || c.tLength == 3) return std::nullopt;
    // PIO and UDMA protocols imply a direction that T_DIR must match; DMA, queued DMA and FPDMA
    // carry none, so any T_DIR passes for them.
    if ((IsDataIn(c.protocol) && !c.fromDevice) || (IsDataOut(c.protocol) && c.fromDevice)) return std::nullopt;
    // T_LENGTH 1 takes the length from FEATURE and 2 takes it from COUNT; without EXTEND only the
    // low byte counts.
    uint32_t length = c.tLength == 1 ? a.feature : a.count;
    if (!c.extend) length &= 0xFF;
    // With BYTE_BLOCK clear the length counts bytes. With it set the length counts blocks: of the
    // logical sector size when T_TYPE is set, of 512 bytes otherwise. For example, COUNT 8 with
    // both bits set and 4096-byte sectors gives 32768 bytes.
    uint32_t unit = !byteBlock ? 1 : (tType ? logicalSectorSize : 512);
    c.transferBytes = length * unit;
    // A zero in the chosen field would describe an empty data phase for a data protocol, so it is
    // rejected.
    if (c.transferBytes == 0) return std::nullopt;
    return c;
}

uint8_t BuildAtaReturnSense(std::span<uint8_t, 32> sense, uint8_t key, uint8_t asc, uint8_t ascq,
                            const AtaOutput& out, bool extend) {
    // Zeroing first leaves every byte after the returned length at 0.
    std::fill(sense.begin(), sense.end(), 0);
    sense[0] = 0x72;   // current error, descriptor format
    sense[1] = key;
    sense[2] = asc;
    sense[3] = ascq;
    // The 8-byte header plus 14 descriptor bytes gives the returned 22.
    sense[7] = 14;     // one descriptor of 14 bytes follows
    uint8_t* d = sense.data() + 8;
    d[0] = 0x09;       // ATA Status Return
    // Descriptor additional length: the 12 bytes that follow this one.
    d[1] = 0x0C;
    // With the EXTEND bit set, the (15:8) halves in the bytes below are meaningful.
    d[2] = extend ? 0x01 : 0x00;
    d[3] = out.error;
    // Each register is laid out as a high/low pair: COUNT (15:8) then (7:0), then the LBA bytes
    // 3/0, 4/1 and 5/2. So byte 6 holds LBA (31:24) and byte 7 holds LBA (7:0).
    d[4] = static_cast<uint8_t>(out.count >> 8);
    d[5] = static_cast<uint8_t>(out.count);
    d[6] = static_cast<uint8_t>(out.lba >> 24);
    d[7] = static_cast<uint8_t>(out.lba);
    d[8] = static_cast<uint8_t>(out.lba >> 32);
    d[9] = static_cast<uint8_t>(out.lba >> 8);
    d[10] = static_cast<uint8_t>(out.lba >> 40);
    d[11] = static_cast<uint8_t>(out.lba >> 16);
    d[12] = out.device;
    d[13] = out.status;
    return 22;
}

uint8_t BuildFixedSense(std::span<uint8_t, 32> sense, uint8_t key, uint8_t asc, uint8_t ascq) {
    std::fill(sense.begin(), sense.end(), 0);
    sense[0] = 0x70;   // current error, fixed format
    sense[2] = key;
    // Ten bytes after byte 7 give the returned length of 18.
    sense[7] = 10;     // additional length
    sense[12] = asc;
    sense[13] = ascq;
    return 18;
}

}  // namespace care::platform::vdrive
