// Counting set bits of a byte range fast, for the free-space map's totals.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace care::host {

uint64_t CountSetBits(std::span<const uint8_t> bytes);

// Each way of counting this CPU can run, fastest last; CountSetBits takes
// the last.
struct BitCounter {
    const char* name;
    uint64_t (*count)(const uint8_t* p, std::size_t n);
};
std::vector<BitCounter> BitCounters();

}  // namespace care::host
