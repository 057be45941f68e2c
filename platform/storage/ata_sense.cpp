// ATA registers returned in the sense data of an ATA PASS-THROUGH command.
#include <algorithm>

#include "platform/storage/device.h"

namespace care::platform {

std::optional<AtaSenseRegisters> AtaRegistersFromFixedSense(std::span<const uint8_t> sense) {
    if (sense.size() < 12 || ((sense[0] & 0x7F) != 0x70 && (sense[0] & 0x7F) != 0x71)) return std::nullopt;
    AtaSenseRegisters r;
    // INFORMATION: Error, Status, Device, Count(7:0); COMMAND-SPECIFIC
    // INFORMATION: EXTEND and upper-bytes flags, LBA(7:0), (15:8), (23:16).
    r.current = {sense[3], sense[6], sense[9], sense[10], sense[11], sense[5], sense[4], 0};
    r.extend = (sense[8] & 0x80) != 0;
    return r;
}

std::optional<AtaSenseRegisters> AtaRegistersFromSense(std::span<const uint8_t> sense) {
    if (sense.size() < 8) return std::nullopt;
    const uint8_t code = sense[0] & 0x7F;
    if (code == 0x72 || code == 0x73) {
        const std::size_t end = std::min<std::size_t>(sense.size(), 8u + sense[7]);
        for (std::size_t i = 8; i + 2 <= end; i += 2u + sense[i + 1]) {
            if (sense[i] != 0x09 || sense[i + 1] < 0x0C || i + 14 > end) continue;
            // ATA Status Return descriptor.
            const uint8_t* d = sense.data() + i;
            AtaSenseRegisters r;
            r.extend = (d[2] & 0x01) != 0;
            r.current = {d[3], d[5], d[7], d[9], d[11], d[12], d[13], 0};
            if (r.extend) r.previous = {0, d[4], d[6], d[8], d[10], 0, 0, 0};
            return r;
        }
        return std::nullopt;
    }
    const bool recovered = sense.size() >= 14 && (sense[2] & 0x0F) == 0x01 && sense[12] == 0x00 && sense[13] == 0x1D;
    if ((code == 0x70 || code == 0x71) && recovered) return AtaRegistersFromFixedSense(sense);
    return std::nullopt;
}

}  // namespace care::platform
