// Which clusters of a volume its file system has in use, read from the
// volume's own allocation structures (the FAT of FAT12/16/32, the $Bitmap
// file of NTFS) into one bit per cluster, for the layout maps of the TRIM
// and over-provisioning jobs.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "agent/command/volume_info.h"

namespace care::host {

class VolumeReader;

// Progress events: 0 at the start (totals 0); 1 after each chunk (total =
// cluster count, done = clusters handled); 2 at a successful end (total =
// the volume's sector count, done = the used sectors). Non-zero = stop.
using FreeSpaceProgress = int (*)(int event, int32_t letter, uint64_t total, uint64_t done, void* user);

class CFreeSpaceScan {
public:
    // The volume, filled by the caller before Run.
    _DEVICE_PARTITION partition{};

    // Geometry from the boot sector; sector numbers are absolute, in the
    // partition's sectors.
    uint32_t sectorsPerCluster = 0;
    uint64_t dataStart = 0;          // sector of cluster 0 of the map
    uint64_t clusterCount = 0;
    uint64_t fatStart = 0;
    uint32_t fatSectors = 0;
    uint32_t fatCount = 0;
    uint32_t rootDirSectors = 0;     // FAT12 and FAT16
    uint64_t mftStart = 0;           // NTFS

    // Bit n (byte n / 8, least significant bit first) set: cluster n in use.
    std::vector<uint8_t> bitmap;
    uint64_t usedSectors = 0;

    FreeSpaceProgress callback = nullptr;
    void* user = nullptr;
    // The NTFS loop asks before each chunk whether the machine went to
    // battery, and keeps it awake; the job installs its own.
    std::function<bool()> onBattery;
    std::function<void()> keepAwake;

    CFreeSpaceScan();

    // Opens the volume by its letter and scans it. A code whose value modulo
    // 100 is 0 on success: 2000 (NTFS, or a FAT with nothing to read) or 0
    // (the last FAT read); 2002 stopped, 2003 no memory, 2007 no $Bitmap
    // record, 4 a read failed, 255 a file system or geometry not handled,
    // 1010 on battery, or the drive layer's code.
    int Run(FreeSpaceProgress cb, void* userData);
    // The same on a reader the caller opened.
    int Run(VolumeReader& reader, FreeSpaceProgress cb, void* userData);

    // Forgets the volume and its map (the optimisation reset).
    void Clear();

    // The progress callback, 0 when none is set.
    int Report(int event, uint64_t total, uint64_t done) const {
        return callback ? callback(event, partition.volume.letterIndex, total, done, user) : 0;
    }
    void SetCluster(uint64_t n) { bitmap[n >> 3] |= static_cast<uint8_t>(1u << (n & 7)); }
    // Sectors of cluster n that lie inside the volume.
    uint64_t ClusterSectors(uint64_t n) const;
    // Sets up the map for clusterCount clusters (with 10 spare bytes), all
    // free; with `keep`, a map of the same size keeps its bytes for a reader
    // that overwrites them (and clears what it does not write).
    bool AllocateBitmap(bool keep = false);
};

// Non-zero when the absolute sector counts as in use: always without a map
// or before the data area, and beyond the map; else its cluster's bit.
int IsSectorAllocated(const CFreeSpaceScan& scan, uint64_t lba);

}  // namespace care::host
