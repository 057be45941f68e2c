#include "platform/storage/virtual/nvme_identify.h"

#include <algorithm>

#include "platform/storage/virtual/byte_fields.h"

namespace care::platform::vdrive {

void BuildNvmeIdentifyController(const DriveConfig& c, std::span<uint8_t, 4096> d) {
    std::fill(d.begin(), d.end(), 0);
    PutLe16(d, 0, c.pciVid);               // VID
    PutLe16(d, 2, c.pciVid);               // SSVID
    PutPaddedAscii(d, 4, 20, c.serial);    // SN
    PutPaddedAscii(d, 24, 40, c.model);    // MN
    PutPaddedAscii(d, 64, 8, c.firmware);  // FR
    d[72] = 6;                             // recommended arbitration burst
    // MDTS: maximum transfer as a power of two of 4 KiB pages.
    uint32_t pages = std::max<uint32_t>(c.maxTransfer / 4096, 1);
    uint8_t mdts = 0;
    while ((2u << mdts) <= pages) ++mdts;
    d[77] = mdts;
    PutLe16(d, 78, 1);                     // controller id
    PutLe32(d, 80, 0x00010400);            // version 1.4
    PutLe16(d, 256, 0x0006);               // OACS: format NVM, firmware download
    d[258] = 3;                            // abort command limit
    d[259] = 3;                            // asynchronous event request limit
    d[260] = 0x02;                         // one firmware slot
    d[261] = 0x02;                         // log page attributes
    d[262] = 63;                           // error log page entries
    PutLe16(d, 266, static_cast<uint16_t>(273 + c.maxOperatingTemp));        // WCTEMP, kelvin
    PutLe16(d, 268, static_cast<uint16_t>(273 + c.maxOperatingTemp + 10));   // CCTEMP, kelvin
    PutLe64(d, 280, c.CapacityBytes());    // TNVMCAP (low 64 of 128 bits)
    d[512] = 0x66;                         // SQES
    d[513] = 0x44;                         // CQES
    PutLe32(d, 516, 1);                    // one namespace
    PutLe16(d, 520, c.trim ? 0x0004 : 0);  // ONCS: dataset management
    d[525] = 0x01;                         // volatile write cache present
}

void BuildNvmeIdentifyNamespace(const DriveConfig& c, std::span<uint8_t, 4096> d) {
    std::fill(d.begin(), d.end(), 0);
    PutLe64(d, 0, c.sectors);    // NSZE
    PutLe64(d, 8, c.sectors);    // NCAP
    PutLe64(d, 16, c.sectors);   // NUSE
    d[25] = 0;                   // NLBAF: one format
    d[26] = 0;                   // FLBAS: format 0
    uint8_t lbads = 0;
    while ((1u << lbads) < c.sectorSize) ++lbads;
    d[128 + 2] = lbads;          // LBAF0: LBADS
}

}  // namespace care::platform::vdrive
