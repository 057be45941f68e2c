#include "desk/decode/ata_versions.h"

#include <bit>

namespace care::desk {

namespace {

// Index of the highest set bit of `bits` (only bits below `width` counted),
// or -1.
int HighestBit(uint16_t bits, int width) {
    const uint16_t masked = static_cast<uint16_t>(bits & ((1u << width) - 1));
    return masked ? std::bit_width(masked) - 1 : -1;
}

bool Unreported(uint16_t word) { return word == 0x0000 || word == 0xFFFF; }

}  // namespace

uint16_t IdentifyWord(std::span<const uint8_t, 512> identify, int index) {
    return static_cast<uint16_t>(identify[2 * index] | identify[2 * index + 1] << 8);
}

uint32_t AtaVersionStringId(uint16_t word80) {
    if (Unreported(word80)) return 0;
    const int bit = HighestBit(static_cast<uint16_t>(word80 >> 5), 6);   // bits 5-10
    return bit < 0 ? 0 : 2580 + bit;
}

uint32_t SataVersionStringId(uint16_t word222) {
    if (Unreported(word222)) return 0;
    const int bit = HighestBit(word222, 8);   // bits 0-7 of the low byte
    return bit < 0 ? 0 : 3030 + bit;
}

int InterfaceSpeedCode(uint16_t word77) { return (word77 >> 1) & 0x3; }

}  // namespace care::desk
