/*
 * Splits a volume's bytes into used, reserved and free shares and turns each share into a whole
 * percent, for the over-provisioning page's legend.
 */
#include "desk/pages/over_prov_sizes.h"

#include <algorithm>

#include "common/progress_percent.h"

namespace care::desk {

namespace {

// Share of `x` in the total, both counted in KiB; a nonzero share that
// rounds to nothing still shows as 1 %.
int PercentOfTotal(uint64_t total, uint64_t x) {
    // Both values are taken in KiB; a volume under 1 KiB has a zero total and every share shows 0
    // %.
    const uint64_t totalKiB = total >> 10;
    // Clamping `x` to the total keeps a share from passing the whole volume.
    const int p = totalKiB == 0 ? 0 : CalcProgressPercent64(totalKiB, std::min(x >> 10, totalKiB));
    return p == 0 && x != 0 ? 1 : p;
}

}  // namespace

bool IsOverProvOffered(bool reserved, uint64_t available) { return reserved || available > kOverProvMinAvailable; }

uint64_t ReservationBytes(int percent, uint64_t available) {
    return static_cast<uint64_t>(percent * 0.01 * static_cast<double>(available));
}

OverProvSizes ComputeOverProvSizes(uint64_t total, uint64_t available, bool reserved, uint64_t reservedBytes,
                                   int percent) {
    OverProvSizes s;
    // Clamping first keeps `total - available` from wrapping below zero when the volume reports
    // more available than its size.
    available = std::min(available, total);
    if (reserved) {
        // Capped at the space not available, so `used` cannot go negative.
        s.reserved = std::min(reservedBytes, total - available);
        s.used = total - available - s.reserved;
    } else {
        // Example: 100 GiB total, 40 GiB available, 10 % gives 4 GiB reserved, 60 GiB used, 36 GiB
        // free.
        s.reserved = ReservationBytes(percent, available);
        s.used = total - available;
    }
    s.free = total - s.used - s.reserved;
    s.usedPercent = PercentOfTotal(total, s.used);
    // Capped so that the free share, taken as the remainder, never goes below zero.
    s.reservedPercent = std::min(PercentOfTotal(total, s.reserved), 100 - s.usedPercent);
    s.freePercent = 100 - s.usedPercent - s.reservedPercent;
    return s;
}

}  // namespace care::desk
