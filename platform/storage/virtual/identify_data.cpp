#include "platform/storage/virtual/identify_data.h"

#include <algorithm>
#include <bit>

#include "platform/storage/virtual/byte_fields.h"

namespace care::platform::vdrive {
namespace {

class Words {
public:
    explicit Words(IdentifyData& d) : d_(d) {}
    void Set(int word, uint16_t v) { PutLe16(d_, word * 2, v); }
    void Set32(int word, uint32_t v) { PutLe32(d_, word * 2, v); }
    void Set64(int word, uint64_t v) { PutLe64(d_, word * 2, v); }
    void Text(int word, int words, std::string_view s) { PutAtaString(d_, word * 2, words * 2, s); }

private:
    IdentifyData& d_;
};

uint16_t Bit(bool on, int bit) { return on ? static_cast<uint16_t>(1u << bit) : 0; }

// Erase time words 89/90: minutes in units of two, 0 = not reported.
uint16_t EraseTime(uint16_t minutes) { return static_cast<uint16_t>(std::min<uint32_t>((minutes + 1u) / 2u, 0xFE)); }

}  // namespace

uint16_t SecurityStatusWord(const DriveConfig& c, const DriveState& s) {
    if (!c.security) return 0;
    return static_cast<uint16_t>(Bit(true, 0) | Bit(s.securityEnabled, 1) | Bit(s.locked, 2) | Bit(s.frozen, 3) |
                                 Bit(s.attemptsLeft == 0, 4) | Bit(c.enhancedErase, 5) |
                                 Bit(s.securityEnabled && s.masterMaximum, 8));
}

IdentifyData BuildIdentifyData(const DriveConfig& c, const DriveState& s) {
    IdentifyData d{};
    Words w(d);
    const uint64_t total = c.sectors;
    const bool trusted = c.tcgOpal || c.ieee1667;
    const bool smartOn = c.smart && s.smartEnabled;

    w.Set(0, 0x0040);   // ATA device, fixed, not removable
    // Legacy CHS words: 16383/16/63 for anything of 8.4 GB or more.
    uint64_t cylinders = std::min<uint64_t>(total / (16 * 63), 16383);
    w.Set(1, static_cast<uint16_t>(cylinders));
    w.Set(2, 0xC837);   // specific configuration: IDENTIFY data complete
    w.Set(3, 16);
    w.Set(6, 63);
    w.Text(10, 10, c.serial);
    w.Text(23, 4, c.firmware);
    w.Text(27, 20, c.model);
    w.Set(47, 0x8010);                      // READ/WRITE MULTIPLE: up to 16 sectors
    w.Set(48, static_cast<uint16_t>(0x4000 | Bit(trusted, 0)));
    w.Set(49, 0x2F00);                      // LBA, DMA, IORDY, standby timer values
    w.Set(50, 0x4000);
    w.Set(53, 0x0006);                      // words 64-70 and 88 valid
    w.Set(54, static_cast<uint16_t>(cylinders));
    w.Set(55, 16);
    w.Set(56, 63);
    w.Set32(57, static_cast<uint32_t>(cylinders * 16 * 63));
    // Word 59: multiple sector setting (16, valid) and the sanitize bits.
    uint16_t w59 = 0x0110;
    if (c.sanitize)
        w59 |= static_cast<uint16_t>(Bit(true, 12) | Bit(c.cryptoScramble, 13) | Bit(c.blockErase, 15));
    w.Set(59, w59);
    w.Set32(60, static_cast<uint32_t>(std::min<uint64_t>(total, 0x0FFFFFFF)));
    w.Set(63, 0x0007);                      // multiword DMA 0-2 supported
    w.Set(64, 0x0003);                      // PIO 3 and 4
    w.Set(65, 0x0078);
    w.Set(66, 0x0078);
    w.Set(67, 0x0078);
    w.Set(68, 0x0078);
    // Word 69: deterministic, zeroed reads after TRIM (holes read as zeros);
    // IEEE 1667 supported (bit 7); words 230-233 valid.
    w.Set(69, static_cast<uint16_t>(Bit(c.trim, 14) | Bit(c.ieee1667, 7) | Bit(c.trim, 5) | Bit(true, 3)));
    // SATA: Gen1-3 signalling, host-initiated power management.
    w.Set(76, 0x020E);
    w.Set(77, 0x0006);                      // negotiated speed: Gen3
    w.Set(78, static_cast<uint16_t>(0x0040 | Bit(c.dipm, 3)));              // SSP, DIPM supported
    w.Set(79, static_cast<uint16_t>(0x0040 | Bit(c.dipm && s.dipmEnabled, 3)));   // SSP, DIPM enabled
    w.Set(80, 0x0FF0);                      // ATA/ATAPI-4 .. ACS-4
    w.Set(81, 0x0110);
    // Words 82-87: supported and enabled command sets.
    w.Set(82, static_cast<uint16_t>(Bit(c.smart, 0) | Bit(c.security, 1) | Bit(true, 3) | Bit(true, 5) |
                                    Bit(true, 6) | Bit(true, 14)));
    w.Set(83, static_cast<uint16_t>(0x4000 | Bit(true, 10) | Bit(true, 12) | Bit(true, 13)));
    w.Set(84, static_cast<uint16_t>(0x4000 | Bit(c.smart, 0) | Bit(c.smart, 1) | Bit(true, 5)));
    w.Set(85, static_cast<uint16_t>(Bit(smartOn, 0) | Bit(c.security && s.securityEnabled, 1) | Bit(true, 3) |
                                    Bit(s.writeCacheEnabled, 5) | Bit(true, 6) | Bit(true, 14)));
    w.Set(86, static_cast<uint16_t>(Bit(true, 10) | Bit(true, 12) | Bit(true, 13) | Bit(true, 15)));
    w.Set(87, static_cast<uint16_t>(0x4000 | Bit(c.smart, 0) | Bit(c.smart, 1) | Bit(true, 5)));
    w.Set(88, 0x407F);                      // UDMA 0-6 supported, 6 selected
    if (c.security) {
        w.Set(89, EraseTime(c.eraseMinutes));
        w.Set(90, c.enhancedErase ? EraseTime(c.enhancedEraseMinutes) : 0);
        w.Set(92, s.masterPasswordId);
    }
    w.Set64(100, total);
    if (c.trim) w.Set(105, c.maxDsmBlocks);
    // Word 106: sector sizes.
    uint32_t perPhysical = c.physicalSectorSize / c.sectorSize;
    uint16_t w106 = static_cast<uint16_t>(0x4000 | (std::countr_zero(perPhysical) & 0xF));
    if (perPhysical > 1) w106 |= Bit(true, 13);
    if (c.sectorSize > 512) {
        w106 |= Bit(true, 12);
        w.Set32(117, c.sectorSize / 2);     // logical sector size in words
    }
    w.Set(106, w106);
    w.Set(119, 0x4000);
    w.Set(120, 0x4000);
    w.Set(128, SecurityStatusWord(c, s));
    w.Set(168, c.Rotating() ? 0x0002 : 0x0003);   // 3.5" or 2.5"
    w.Set(169, Bit(c.trim, 0));                   // DATA SET MANAGEMENT TRIM
    if (c.smart && c.sctStatus) w.Set(206, 0x0021);   // SCT command transport, data tables
    w.Set(209, 0x4000);                           // logical sector 0 aligned
    w.Set(217, c.rpm);                            // 1 = non-rotating medium
    w.Set(222, 0x107F);                           // Serial ATA, up to SATA 3.1
    w.Set64(230, total);
    // Word 255: signature A5h and the checksum that makes the page sum to 0.
    d[510] = 0xA5;
    SealPageChecksum(d);
    return d;
}

}  // namespace care::platform::vdrive
