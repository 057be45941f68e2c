// The sectors the USB media boot writes to the stick, known to both the
// guest program that sends them and the host test that finds them in the
// stick's image: every sector differs from every other and from zero, and
// sector 0 is a partition table with one partition, as in a disk image.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace care::guest {

inline constexpr uint32_t kUsbPatternSectors = 1000;
inline constexpr uint16_t kUsbRequestSectors = 64;
inline constexpr uint32_t kUsbPatternPartitionStart = 64;
inline constexpr uint32_t kUsbPatternPartitionSectors = 936;

inline std::vector<uint8_t> UsbPattern() {
    std::vector<uint8_t> bytes(std::size_t{kUsbPatternSectors} * 512);
    uint32_t x = 0x2545F491u;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<uint8_t>(x >> 24);
    }
    // The partition entries: the first one FAT32 (LBA), the others empty.
    std::fill(bytes.begin() + 446, bytes.begin() + 510, uint8_t{0});
    bytes[446 + 4] = 0x0C;
    for (int b = 0; b < 4; ++b) {
        bytes[446 + 8 + b] = static_cast<uint8_t>(kUsbPatternPartitionStart >> (8 * b));
        bytes[446 + 12 + b] = static_cast<uint8_t>(kUsbPatternPartitionSectors >> (8 * b));
    }
    bytes[510] = 0x55;
    bytes[511] = 0xAA;
    return bytes;
}

}  // namespace care::guest
