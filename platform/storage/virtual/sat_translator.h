// SCSI / ATA translation of the ATA PASS-THROUGH commands (12: A1h, 16: 85h):
// the CDB fields that carry an ATA command, how long its data phase is, and
// the descriptor-format sense (72h) with the ATA Status Return descriptor
// (09h) that hands the ATA outputs back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/storage/virtual/ata_registers.h"

namespace care::platform::vdrive {

inline constexpr uint8_t kAtaPassThrough12 = 0xA1, kAtaPassThrough16 = 0x85;

// PROTOCOL field values.
enum class SatProtocol : uint8_t {
    HardReset = 0, SoftReset = 1, NonData = 3, PioIn = 4, PioOut = 5, Dma = 6, DmaQueued = 7,
    DeviceDiagnostic = 8, DeviceReset = 9, UdmaIn = 10, UdmaOut = 11, Fpdma = 12, ReturnResponse = 15,
};

struct SatCommand {
    AtaInput ata;
    SatProtocol protocol = SatProtocol::NonData;
    bool extend = false;       // 16-byte CDB with EXTEND: the 48-bit fields are valid
    bool ckCond = false;       // return the ATA outputs even on success
    bool fromDevice = false;   // T_DIR
    uint8_t tLength = 0;       // where the transfer length is: 0 none, 1 FEATURE, 2 COUNT
    uint32_t transferBytes = 0;

    bool HasData() const { return tLength != 0; }
};

// Decodes an ATA PASS-THROUGH CDB. std::nullopt when a field is invalid
// (the command ends with ILLEGAL REQUEST, INVALID FIELD IN CDB).
std::optional<SatCommand> DecodeAtaPassThrough(std::span<const uint8_t> cdb, uint32_t logicalSectorSize);

// Descriptor-format sense data carrying the ATA Status Return descriptor.
// Returns its length (22).
uint8_t BuildAtaReturnSense(std::span<uint8_t, 32> sense, uint8_t key, uint8_t asc, uint8_t ascq,
                            const AtaOutput& out, bool extend);

// Fixed-format sense data (70h). Returns its length (18).
uint8_t BuildFixedSense(std::span<uint8_t, 32> sense, uint8_t key, uint8_t asc, uint8_t ascq);

// Sense keys used here.
inline constexpr uint8_t kSenseNone = 0x00, kSenseRecovered = 0x01, kSenseNotReady = 0x02, kSenseMedium = 0x03,
                         kSenseIllegalRequest = 0x05, kSenseDataProtect = 0x07, kSenseAborted = 0x0B;
inline constexpr uint8_t kScsiGood = 0x00, kScsiCheckCondition = 0x02;

}  // namespace care::platform::vdrive
