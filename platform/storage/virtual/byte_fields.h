// Little helpers for filling and reading device records: little- and
// big-endian integers at byte offsets, ATA strings and the two checksums
// ATA pages carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace care::platform::vdrive {

inline void PutLe16(std::span<uint8_t> b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(std::span<uint8_t> b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLe64(std::span<uint8_t> b, std::size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLe48(std::span<uint8_t> b, std::size_t at, uint64_t v) {
    for (int i = 0; i < 6; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutBe16(std::span<uint8_t> b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
inline void PutBe32(std::span<uint8_t> b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}
inline void PutBe64(std::span<uint8_t> b, std::size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * (7 - i)));
}

inline uint16_t GetLe16(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint32_t GetLe32(std::span<const uint8_t> b, std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}
inline uint64_t GetLe64(std::span<const uint8_t> b, std::size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}
inline uint16_t GetBe16(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
inline uint32_t GetBe32(std::span<const uint8_t> b, std::size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | b[at + i];
    return v;
}
inline uint64_t GetBe64(std::span<const uint8_t> b, std::size_t at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | b[at + i];
    return v;
}

// ATA string: blank padded, two characters per word with the first one in
// the high byte, so in memory each pair appears swapped.
inline void PutAtaString(std::span<uint8_t> b, std::size_t at, std::size_t bytes, std::string_view s) {
    for (std::size_t i = 0; i < bytes; ++i) {
        char c = i < s.size() ? s[i] : ' ';
        b[at + (i ^ 1)] = static_cast<uint8_t>(c);
    }
}

// Blank-padded ASCII field in natural byte order (SCSI and NVMe strings).
inline void PutPaddedAscii(std::span<uint8_t> b, std::size_t at, std::size_t bytes, std::string_view s) {
    for (std::size_t i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(i < s.size() ? s[i] : ' ');
}

// Sets the last byte of a 512-byte page so that all its bytes sum to zero
// modulo 256 (SMART pages, logs, SCT data).
inline void SealPageChecksum(std::span<uint8_t> page) {
    uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < page.size(); ++i) sum = static_cast<uint8_t>(sum + page[i]);
    page[page.size() - 1] = static_cast<uint8_t>(-sum);
}

inline bool PageChecksumValid(std::span<const uint8_t> page) {
    uint8_t sum = 0;
    for (uint8_t v : page) sum = static_cast<uint8_t>(sum + v);
    return sum == 0;
}

}  // namespace care::platform::vdrive
