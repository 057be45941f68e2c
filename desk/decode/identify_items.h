// The IDENTIFY viewer's table: one row per IDENTIFY DEVICE word or
// multi-word field, each followed by the rows of its bit fields and the
// explanatory lines of its values, words 0-255 in ascending order. The
// viewer and the system report both show a drive's data through it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "desk/decode/text_lookup.h"

namespace care::desk {

#pragma pack(push, 1)
struct _IDENTIFY_ITEM {
    uint16_t word;         // first IDENTIFY word of the field
    uint16_t wordCount;    // 0: a bit row of the word row above
    uint8_t highBit;
    uint8_t bitCount;
    uint8_t explanation;   // 1: a line explaining values, with no bit or value cell
    uint8_t msWordFirst;   // 1: a multi-word value is shown from its last word down
    uint8_t ataString;     // 1: an ATA string (two characters per word, swapped)
    uint32_t description;  // string id
};
#pragma pack(pop)

static_assert(sizeof(_IDENTIFY_ITEM) == 13);
static_assert(offsetof(_IDENTIFY_ITEM, highBit) == 4);
static_assert(offsetof(_IDENTIFY_ITEM, description) == 9);

inline constexpr std::size_t kIdentifyItemCount = 429;
extern const std::array<_IDENTIFY_ITEM, kIdentifyItemCount> kIdentifyItems;

struct IdentifyRow {
    std::string word, bit, description, value;
};

// The value cell of a row that is not explanatory: an ATA string in double
// quotes, a bit field in as many hex digits as its width needs, one word as
// "%04X", several words concatenated in the row's word order.
std::string FormatIdentifyValue(const _IDENTIFY_ITEM& item, std::span<const uint8_t, 512> identify);

// The four cells of row `index` (below kIdentifyItemCount).
IdentifyRow BuildIdentifyRow(std::size_t index, std::span<const uint8_t, 512> identify, const TextLookup& text);

}  // namespace care::desk
