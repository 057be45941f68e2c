// Partition table of a disk from its first sectors: MBR primary entries, the
// logical partitions of an extended partition's EBR chain, or the GPT behind
// a protective MBR.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/storage/device.h"

namespace care::platform::kernel {

// Reads `out.size()` bytes at a byte offset; false on failure.
using DiskReader = std::function<bool(uint64_t offset, std::span<uint8_t> out)>;

// Entries in table order, numbered as the kernel numbers its partition
// devices: MBR primaries by slot (1-4), logical partitions from 5, GPT
// entries by their index + 1. Extended containers and empty slots are left
// out. Empty when there is no valid table.
std::vector<PartitionInfo> ReadPartitionTable(const DiskReader& read, uint32_t sectorSize, uint64_t diskLength);

}  // namespace care::platform::kernel
