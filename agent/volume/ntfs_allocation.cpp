#include "agent/volume/ntfs_allocation.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "agent/volume/bit_count.h"
#include "common/job_records.h"
#include "agent/volume/ntfs_records.h"
#include "agent/volume/volume_reader.h"
#include "common/result_codes.h"

namespace care::host {

namespace {

constexpr std::size_t kChunkBytes = 16 * 1024;
constexpr std::size_t kSectorBytes = 512;
constexpr uint64_t kChunksPerPowerCheck = 64;
constexpr int kRecordsSearched = 12;
constexpr uint32_t kBitmapRecord = 6;
constexpr uint32_t kDataAttribute = 0x80;

uint64_t Le(const uint8_t* p, std::size_t n) { return LeField(p, n); }

// The $Bitmap record among the first records of the MFT, fixed up: 4 when a
// read fails, 2007 when none is found.
int FindBitmapRecord(VolumeReader& reader, const NtfsGeometry& g, std::vector<uint8_t>& record) {
    record.resize(g.recordBytes);
    for (int i = 0; i < kRecordsSearched; ++i) {
        if (!reader.ReadBytes(g.mftOffset + static_cast<uint64_t>(i) * g.recordBytes, record))
            return result::kDriveError;
        if (!ApplyRecordFixup(record)) continue;
        // Records of NTFS 3.1 carry their number at 44 (their sequence array
        // starts at 48 or later); older ones are known by the sequence
        // number, which equals the number for the system files.
        const bool numbered = Le(&record[4], 2) >= 48;
        const uint32_t number = numbered ? static_cast<uint32_t>(Le(&record[44], 4)) : static_cast<uint32_t>(Le(&record[16], 2));
        if (number == kBitmapRecord) return result::kServiceOk;
    }
    return result::kBitmapUnreadable;
}

}  // namespace

int ScanNtfsAllocation(CFreeSpaceScan& scan, VolumeReader& reader) {
    const auto& vol = scan.partition.volume;
    const uint32_t volumeSectorBytes = vol.bytesPerSector ? vol.bytesPerSector : 512;
    uint8_t boot[512];
    if (!reader.ReadBytes(0, boot)) return result::kDriveError;
    const auto g = ReadNtfsGeometry(boot, volumeSectorBytes);
    if (!g) return result::kRefused;

    scan.sectorsPerCluster = static_cast<uint32_t>(g->clusterBytes / volumeSectorBytes);
    scan.dataStart = vol.firstSector;
    scan.clusterCount = (vol.sectorCount + scan.sectorsPerCluster - 1) / scan.sectorsPerCluster;
    scan.mftStart = vol.firstSector + g->mftOffset / volumeSectorBytes;
    // A record scanned again keeps its map's memory; every byte of it is
    // read or cleared below.
    if (!scan.AllocateBitmap(true)) return result::kNoMemory;
    scan.usedSectors = 0;

    // Whatever ends the scan, the map past what was read holds no bits of
    // an earlier scan.
    uint64_t filled = 0, chunks = 0;
    struct ClearRest {
        std::vector<uint8_t>& map;
        const uint64_t& from;
        ~ClearRest() { std::memset(map.data() + from, 0, map.size() - from); }
    } clearRest{scan.bitmap, filled};

    std::vector<uint8_t> record, tail;
    try {
        record.reserve(g->recordBytes);
        tail.resize(kChunkBytes);
    } catch (const std::bad_alloc&) {
        return result::kNoMemory;
    }
    if (int rc = FindBitmapRecord(reader, *g, record); rc != result::kServiceOk) return rc;
    const auto data = FindAttribute(record, kDataAttribute);
    if (!data || !data->found) return result::kRefused;

    // The map takes the $Bitmap bytes as they are (bit n = cluster n), read
    // straight into place; only the clusters of the volume count.
    const uint64_t mapBytes = scan.clusterCount / 8 + (scan.clusterCount % 8 ? 1 : 0);
    const uint64_t wanted = std::min<uint64_t>(mapBytes, data->dataSize);
    auto account = [&](uint64_t from, uint64_t to) {
        scan.usedSectors += CountSetBits(std::span(scan.bitmap.data() + from, to - from)) * scan.sectorsPerCluster;
    };

    if (data->resident) {
        filled = std::min<uint64_t>(wanted, data->value.size());
        std::memcpy(scan.bitmap.data(), data->value.data(), filled);
        account(0, filled);
    } else {
        const auto runs = DecodeRunList(data->runList);
        if (!runs) return result::kRefused;
        for (const DataRun& run : *runs) {
            if (filled >= wanted) break;
            uint64_t runBytes;
            if (__builtin_mul_overflow(run.clusters, g->clusterBytes, &runBytes)) return result::kRefused;
            runBytes = std::min(runBytes, wanted - filled);
            if (run.sparse) {   // reads as zeros: clusters free
                std::memset(scan.bitmap.data() + filled, 0, runBytes);
                filled += runBytes;
                continue;
            }
            uint64_t runOffset;
            if (__builtin_mul_overflow(static_cast<uint64_t>(run.lcn), g->clusterBytes, &runOffset))
                return result::kRefused;
            for (uint64_t done = 0; done < runBytes;) {
                // The supplies are read once a mebibyte: a few milliseconds
                // of reading, far below how fast a machine goes to battery.
                if (chunks++ % kChunksPerPowerCheck == 0) {
                    if (scan.keepAwake) scan.keepAwake();
                    if (scan.onBattery && scan.onBattery()) return kTrimOnBattery;
                }
                if (scan.Report(1, scan.clusterCount, std::min(filled * 8, scan.clusterCount)) != 0)
                    return result::kJobCancelled;
                const uint64_t piece = std::min<uint64_t>(kChunkBytes, runBytes - done);
                uint8_t* into = scan.bitmap.data() + filled;
                if (piece % kSectorBytes == 0) {
                    if (!reader.ReadBytes(runOffset + done, std::span(into, piece))) return result::kDriveError;
                } else {
                    // The map's last bytes: devices read whole sectors only.
                    const uint64_t whole = (piece + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
                    if (!reader.ReadBytes(runOffset + done, std::span(tail.data(), whole))) return result::kDriveError;
                    std::memcpy(into, tail.data(), piece);
                }
                account(filled, filled + piece);
                filled += piece;
                done += piece;
            }
        }
    }
    std::memset(scan.bitmap.data() + filled, 0, scan.bitmap.size() - filled);
    // Bits past the last cluster describe no cluster of this volume.
    if (scan.clusterCount % 8 && filled >= mapBytes) {
        uint8_t& last = scan.bitmap[mapBytes - 1];
        const uint8_t beyond = static_cast<uint8_t>(last & ~((1u << (scan.clusterCount % 8)) - 1));
        scan.usedSectors -= CountSetBits(std::span(&beyond, 1)) * scan.sectorsPerCluster;
        last = static_cast<uint8_t>(last & ~beyond);
    }
    // The last cluster may reach past the volume's end.
    const uint64_t lastCluster = scan.clusterCount - 1;
    if (scan.clusterCount && IsSectorAllocated(scan, scan.dataStart + lastCluster * scan.sectorsPerCluster))
        scan.usedSectors -= scan.sectorsPerCluster - scan.ClusterSectors(lastCluster);
    return result::kServiceOk;
}

}  // namespace care::host
