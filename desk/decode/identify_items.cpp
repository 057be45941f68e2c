/*
 * Turns the rows of kIdentifyItems into the viewer's word, bit, description and value cells, and
 * formats value cells from 512 IDENTIFY bytes. BuildIdentifyRow takes the item, fills the word or
 * bit cell and the description through the text lookup, and calls FormatIdentifyValue unless the
 * row is explanatory or a bit row of a version word that reports nothing. Every word index used
 * for a read is kept below 256, inside the 512 bytes.
 */
#include "desk/decode/identify_items.h"

#include <cstdio>

namespace care::desk {

const std::array<_IDENTIFY_ITEM, kIdentifyItemCount> kIdentifyItems = {{
#include "desk/decode/identify_table.inc"
}};

namespace {

// Version words that report nothing: their bits name no version.
constexpr uint16_t kMajorVersionWord = 80, kTransportVersionWord = 222;

uint16_t Word(std::span<const uint8_t, 512> identify, std::size_t w) {
    return static_cast<uint16_t>(identify[2 * w] | (identify[2 * w + 1] << 8));
}

std::string Hex(const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string AtaString(const _IDENTIFY_ITEM& item, std::span<const uint8_t, 512> identify) {
    std::string text;
    // Stops at word 255 even when the item's count runs further.
    for (std::size_t w = item.word; w < std::size_t{item.word} + item.wordCount && w < 256; ++w) {
        // The first character of a pair sits in the high byte.
        for (uint8_t c : {identify[2 * w + 1], identify[2 * w]}) text += (c < 0x20 || c > 0x7E) ? ' ' : char(c);
    }
    const auto first = text.find_first_not_of(' ');
    // A field of only spaces shows as two quote characters.
    if (first == std::string::npos) return "\"\"";
    // Leading and trailing spaces go: "  AB " becomes "AB" in quotes.
    return '"' + text.substr(first, text.find_last_not_of(' ') - first + 1) + '"';
}

}  // namespace

std::string FormatIdentifyValue(const _IDENTIFY_ITEM& item, std::span<const uint8_t, 512> identify) {
    if (item.ataString) return AtaString(item, identify);
    if (item.wordCount == 0) {
        const unsigned width = item.bitCount;
        // The field ends at highBit: highBit 7 with 4 bits reads bits 7-4, so 0x1234 gives 3,
        // printed "3".
        const unsigned low = item.highBit + 1u >= width ? item.highBit + 1u - width : 0u;
        const unsigned value = (Word(identify, item.word) >> low) & ((1u << width) - 1u);
        // The digit count follows the width: 9 bits print as three digits, 13 as four.
        return Hex(width <= 4 ? "%X" : width <= 8 ? "%02X" : width <= 12 ? "%03X" : "%04X", value);
    }
    if (item.wordCount == 1) return Hex("%04X", Word(identify, item.word));
    std::string text;
    for (unsigned i = 0; i < item.wordCount && item.word + i < 256; ++i) {
        // With msWordFirst, words 100-103 print as 103, 102, 101, 100.
        const unsigned w = item.msWordFirst ? item.word + item.wordCount - 1 - i : item.word + i;
        if (w < 256) text += Hex("%04X", Word(identify, w));
    }
    return text;
}

IdentifyRow BuildIdentifyRow(std::size_t index, std::span<const uint8_t, 512> identify, const TextLookup& text) {
    IdentifyRow row;
    if (index >= kIdentifyItems.size()) return row;
    const _IDENTIFY_ITEM& item = kIdentifyItems[index];
    char cell[16];
    if (item.wordCount != 0) {
        if (item.wordCount == 1)
            std::snprintf(cell, sizeof cell, "%d", item.word);
        else
            std::snprintf(cell, sizeof cell, "%d-%d", item.word, item.word + item.wordCount - 1);
        row.word = cell;
        row.description = text(item.description);
    } else {
        if (!item.explanation) {
            if (item.bitCount == 1)
                std::snprintf(cell, sizeof cell, "%d", item.highBit);
            else
                std::snprintf(cell, sizeof cell, "%d:%d", item.highBit, item.highBit - item.bitCount + 1);
            row.bit = cell;
        }
        // Bit and explanation rows are indented under their word row.
        row.description = "   " + text(item.description);
    }
    if (item.explanation) return row;
    // A version word of 0000h or FFFFh reports no version, so its bits say nothing.
    const uint16_t word = Word(identify, item.word);
    // Only bit rows of words 80 and 222 are skipped; their word rows still show 0000 or FFFF.
    if (item.wordCount == 0 && (item.word == kMajorVersionWord || item.word == kTransportVersionWord) &&
        (word == 0x0000 || word == 0xFFFF))
        return row;
    row.value = FormatIdentifyValue(item, identify);
    return row;
}

}  // namespace care::desk
