// ATA command input and normal/error output fields, independent of the
// transport that carried them (direct task files or SAT CDBs).
#pragma once

#include <cstdint>

namespace care::platform::vdrive {

// Status and error register bits.
inline constexpr uint8_t kStatusDrdy = 0x40, kStatusErr = 0x01, kStatusGood = 0x50, kStatusError = 0x51;
inline constexpr uint8_t kErrorAbrt = 0x04, kErrorIdnf = 0x10, kErrorUnc = 0x40;

struct AtaInput {
    uint16_t feature = 0;
    uint16_t count = 0;
    uint64_t lba = 0;      // bits 23:0 current LBA low/mid/high, 47:24 the previous ones
    uint8_t device = 0;
    uint8_t command = 0;

    uint8_t LbaLow() const { return static_cast<uint8_t>(lba); }
    uint8_t LbaMid() const { return static_cast<uint8_t>(lba >> 8); }
    uint8_t LbaHigh() const { return static_cast<uint8_t>(lba >> 16); }
    // Address of a 28-bit command: LBA 27:24 sit in the device field.
    uint32_t Lba28() const { return static_cast<uint32_t>((lba & 0xFFFFFF) | (uint64_t(device & 0x0F) << 24)); }
};

struct AtaOutput {
    uint8_t status = kStatusGood;
    uint8_t error = 0;
    uint16_t count = 0;
    uint64_t lba = 0;
    uint8_t device = 0;

    bool Failed() const { return (status & kStatusErr) != 0; }
};

inline AtaOutput AtaAbort(const AtaInput& in, uint8_t error = kErrorAbrt) {
    AtaOutput out;
    out.status = kStatusError;
    out.error = error;
    out.count = in.count;
    out.lba = in.lba;
    out.device = in.device;
    return out;
}

// Success with the inputs echoed, as most commands leave the fields.
inline AtaOutput AtaGood(const AtaInput& in) {
    AtaOutput out;
    out.count = in.count;
    out.lba = in.lba;
    out.device = in.device;
    return out;
}

}  // namespace care::platform::vdrive
