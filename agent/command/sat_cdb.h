// The ATA PASS-THROUGH command block that carries a record's SAT registers
// to a drive behind a translation layer (a USB bridge).
#pragma once

#include <array>
#include <cstdint>

#include "agent/command/ata_request.h"

namespace care {

struct SatCdb {
    std::array<uint8_t, 16> bytes{};
    uint8_t length = 0;   // 12 or 16
};

// ATA PASS-THROUGH(12) (A1h) for a 28-bit record, (16) (85h) with EXTEND for a
// 48-bit one. PROTOCOL (byte 1, shifted left by one): non-data 3, PIO data-in
// 4, PIO data-out 5, DMA 6, or the record's override.
SatCdb BuildSatCdb(const _ATA_REQUEST& request);

}  // namespace care
