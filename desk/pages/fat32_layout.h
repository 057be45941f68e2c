// The FAT32 volume the USB restore writes over a whole stick: built in
// memory, sector by sector, and sent through a sector sink (the service's
// USB media requests in the program, a file in tests). The volume starts
// at sector 0 and has no partition table.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace care::desk {

inline constexpr uint32_t kFat32ReservedSectors = 32;
inline constexpr uint32_t kFat32MinClusters = 65525;   // fewer make a FAT16 volume, whatever the boot sector says
inline constexpr uint16_t kMaxSectorsPerWrite = 64;

using Sector = std::array<uint8_t, 512>;

struct Fat32Geometry {
    uint32_t totalSectors = 0;      // S
    uint32_t sectorsPerCluster = 0; // C
    uint32_t fatSectors = 0;        // F
    uint32_t clusters = 0;          // data clusters the FAT covers
};

// Sectors per cluster by the device's size (each bound inclusive): up to
// 64 MiB 1, 128 MiB 2, 256 MiB 4, 8 GiB 8, 16 GiB 16, above 32.
uint32_t GetFat32SectorsPerCluster(uint64_t sectors);

// The layout over `sectors` sectors: C from the size, F = (S - 32) / (128 C
// + 2) + 1, grown by a sector while the FAT cannot hold every cluster; C is
// halved while the volume would have fewer clusters than FAT32 allows.
// Nothing when the device is too small for FAT32 even with one-sector
// clusters, or too large for its 32-bit sector count.
std::optional<Fat32Geometry> PlanFat32(uint64_t sectors);

// The date and time the label entry carries.
struct FatStamp {
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

Sector Fat32BootSector(const Fat32Geometry& g, uint32_t serial);
Sector Fat32FsInfoSector();
Sector Fat32FatHead();
Sector Fat32LabelSector(const FatStamp& when);

// Writes `count` sectors from `lba`; a result whose value mod 100 is 0 is success.
using SectorSink = std::function<int(uint32_t lba, uint16_t count, const uint8_t* data)>;
// Progress in per mille of a step, (total, done).
using SectorProgress = std::function<void(uint32_t total, uint32_t done)>;

// Zero sectors in chunks of at most 64; 0 for a count of 0.
int WriteZeroSectors(const SectorSink& sink, uint32_t first, uint32_t count, const SectorProgress& progress = {});

// The whole layout: reserved sectors (boot 0 and 6, FSInfo 1 and 7, the
// rest zero), both FATs and the first 256 data sectors zeroed, the FAT
// heads, the label entry. Stops at the first failing write and returns it.
int WriteFat32Layout(const SectorSink& sink, const Fat32Geometry& g, uint32_t serial, const FatStamp& when,
                     const SectorProgress& progress = {});

}  // namespace care::desk
