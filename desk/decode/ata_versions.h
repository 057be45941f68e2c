// The interface texts of the drive information tab, read from IDENTIFY
// words: the ATA version (word 80), the SATA version (word 222) and the
// negotiated link speed (word 77).
#pragma once

#include <cstdint>
#include <span>

namespace care::desk {

// IDENTIFY word `index` (little-endian) of 512 bytes.
uint16_t IdentifyWord(std::span<const uint8_t, 512> identify, int index);

// String id of the highest major version of word 80 bits 5-10
// ("ATA/ATAPI-5" .. "ACS-3"), 0 for none. 0000h and FFFFh mean the word is
// not reported and give none.
uint32_t AtaVersionStringId(uint16_t word80);

// String id of the highest SATA revision of word 222 bits 0-7 ("ATA8-AST"
// .. "Rev 3.2"), 0 for none; 0000h and FFFFh give none.
uint32_t SataVersionStringId(uint16_t word222);

// The current link speed, bits 1-2 of word 77 shifted down: 1 = 1.5, 2 = 3.0,
// 3 = 6.0 Gbit/s; 0 matches none of the three.
int InterfaceSpeedCode(uint16_t word77);

// String ids of "1.5Gbit/s", "3.0Gbit/s", "6.0Gbit/s"; speed code n is
// kSpeedStringIds[n - 1].
inline constexpr uint32_t kSpeedStringIds[3] = {3040, 3041, 3042};

}  // namespace care::desk
