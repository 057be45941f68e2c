// Partition table of a whole disk read from its first sectors: MBR primary
// entries and the logical partitions of an extended partition, or the GPT
// entries behind a protective MBR.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/storage/device.h"

namespace care::platform::vdrive {

// Reads one sector at `lba` into the buffer (sector-sized); false on error.
using SectorReader = std::function<bool(uint64_t lba, std::span<uint8_t> sector)>;

// Entries in table order. Partitions are numbered from 1 in that order;
// extended-partition containers appear with number 0 and recognized false.
// Empty when the disk has no valid table.
std::vector<PartitionInfo> ReadPartitionTable(const SectorReader& read, uint32_t sectorSize, uint64_t sectors);

}  // namespace care::platform::vdrive
