// How the over-provisioning page divides a volume into used, free and
// reserved space for the chosen size, in 64-bit bytes so volumes of 4 TiB
// and more come out right.
#pragma once

#include <cstdint>

namespace care::desk {

// A volume with no reservation is offered only above this many bytes
// available.
inline constexpr uint64_t kOverProvMinAvailable = 1ull << 30;

struct OverProvSizes {
    uint64_t used = 0, free = 0, reserved = 0;
    int usedPercent = 0, freePercent = 0, reservedPercent = 0;   // the three add up to 100
};

// Whether a volume is offered: it holds a reservation, or more than 1 GiB
// is available.
bool IsOverProvOffered(bool reserved, uint64_t available);

// `percent` % of `available`, truncated to whole bytes.
uint64_t ReservationBytes(int percent, uint64_t available);

// The shares of a volume of `total` bytes with `available` bytes available:
// a reserved volume shows its reservation of `reservedBytes`; any other the
// reservation that `percent` would make.
OverProvSizes ComputeOverProvSizes(uint64_t total, uint64_t available, bool reserved, uint64_t reservedBytes,
                                   int percent);

}  // namespace care::desk
