// Text fields of IDENTIFY DEVICE data. ATA strings hold two characters per
// word with the first character in the high byte, so every word is swapped
// on the way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace care {

// IDENTIFY string fields: byte offset and character count.
inline constexpr std::size_t kIdentifySerialOffset = 20;    // words 10-19
inline constexpr std::size_t kIdentifySerialChars = 20;
inline constexpr std::size_t kIdentifyFirmwareOffset = 46;  // words 23-26
inline constexpr std::size_t kIdentifyFirmwareChars = 8;
inline constexpr std::size_t kIdentifyModelOffset = 54;     // words 27-46
inline constexpr std::size_t kIdentifyModelChars = 40;

// Zeroes `destination`, then copies `count` characters that start at byte
// `offset` of `identify`, each 16-bit word byte-swapped. With `trim`, leading
// blanks are skipped, the text ends at its first NUL and trailing blanks are
// dropped. At most min(destination size, count) characters less the skipped
// ones are copied, so the text is terminated only when the destination is
// longer than that. Bytes beyond `identify` are never read; an odd count
// copies the first character of the last word.
void CopyAtaString(std::span<const uint8_t> identify, std::span<char> destination, std::size_t offset,
                   std::size_t count, bool trim);

// The trimmed text of a string field (`count` characters from `offset`).
std::string AtaStringText(std::span<const uint8_t> identify, std::size_t offset, std::size_t count);

}  // namespace care
