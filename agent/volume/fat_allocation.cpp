#include "agent/volume/fat_allocation.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

#include "agent/volume/bit_count.h"
#include "agent/volume/volume_reader.h"
#include "common/result_codes.h"

namespace care::host {

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kChunkSectors = 126;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16; }

// Walks FAT entries in the order they come, cluster index n from 0 for
// entry 2, marking clusters in use and counting their sectors.
class EntryWalker {
public:
    explicit EntryWalker(CFreeSpaceScan& scan) : scan_(scan) {}

    void Take(bool inUse) {
        if (entry_++ < 2 || Done()) return;
        if (inUse) {
            scan_.SetCluster(n_);
            scan_.usedSectors += scan_.ClusterSectors(n_);
        }
        ++n_;
    }
    // Whole map bytes straight from the entries, eight clusters each, while
    // `available` entries last; the last cluster, which may be cut by the
    // volume's end, always goes one by one. Returns the entries used.
    template <std::size_t Width, uint8_t (*Eight)(const uint8_t*)>
    std::size_t TakeBytes(const uint8_t* p, std::size_t available) {
        if (entry_ < 2 || n_ % 8 != 0 || n_ + 8 >= scan_.clusterCount) return 0;
        const std::size_t bytes = std::min<uint64_t>(available / 8, (scan_.clusterCount - 1 - n_) / 8);
        uint8_t* out = scan_.bitmap.data() + n_ / 8;
        for (std::size_t b = 0; b < bytes; ++b) out[b] = Eight(p + b * 8 * Width);
        scan_.usedSectors += CountSetBits(std::span(out, bytes)) * scan_.sectorsPerCluster;
        entry_ += bytes * 8;
        n_ += bytes * 8;
        return bytes * 8;
    }
    bool Done() const { return n_ >= scan_.clusterCount; }
    uint64_t Handled() const { return n_; }

private:
    CFreeSpaceScan& scan_;
    uint64_t entry_ = 0;
    uint64_t n_ = 0;
};

// FAT16 and FAT12 keep bad clusters (FFF7h / FF7h) out of the map; FAT32
// counts them in use, as the volume's free-space map has always shown them.
// The top 4 bits of a FAT32 entry are reserved and say nothing.
bool Fat16InUse(const uint8_t* p) {
    const uint16_t e = U16(p);
    return e != 0 && e != 0xFFF7;
}
bool Fat32InUse(const uint8_t* p) { return (U32(p) & 0x0FFFFFFF) != 0; }

// Eight entries into one map byte, bit k for entry k.
uint8_t Fat16Eight(const uint8_t* p) {
#if defined(__SSE2__)
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i free = _mm_or_si128(_mm_cmpeq_epi16(e, _mm_setzero_si128()),
                                      _mm_cmpeq_epi16(e, _mm_set1_epi16(static_cast<short>(0xFFF7))));
    return static_cast<uint8_t>(~_mm_movemask_epi8(_mm_packs_epi16(free, _mm_setzero_si128())));
#else
    uint8_t b = 0;
    for (int k = 0; k < 8; ++k) b |= static_cast<uint8_t>(Fat16InUse(p + 2 * k) << k);
    return b;
#endif
}

uint8_t Fat32Eight(const uint8_t* p) {
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi32(0x0FFFFFFF), zero = _mm_setzero_si128();
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), mask);
    const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), mask);
    const int free = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, zero))) |
                     _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(b, zero))) << 4;
    return static_cast<uint8_t>(~free);
#else
    uint8_t b = 0;
    for (int k = 0; k < 8; ++k) b |= static_cast<uint8_t>(Fat32InUse(p + 4 * k) << k);
    return b;
#endif
}

template <std::size_t Width, bool (*InUse)(const uint8_t*), uint8_t (*Eight)(const uint8_t*)>
void TakeEntries(EntryWalker& w, const uint8_t* p, std::size_t bytes) {
    const std::size_t count = bytes / Width;
    for (std::size_t i = 0; i < count && !w.Done();) {
        const std::size_t bulk = w.TakeBytes<Width, Eight>(p + i * Width, count - i);
        if (bulk != 0) {
            i += bulk;
        } else {
            w.Take(InUse(p + i * Width));
            ++i;
        }
    }
}

// Two 12-bit entries in every three bytes; returns the bytes used.
std::size_t TakeFat12(EntryWalker& w, const uint8_t* p, std::size_t bytes) {
    std::size_t i = 0;
    for (; i + 3 <= bytes && !w.Done(); i += 3) {
        const uint16_t a = U16(p + i) & 0x0FFF;
        const uint16_t b = U16(p + i + 1) >> 4;
        w.Take(a != 0 && a != 0xFF7);
        w.Take(b != 0 && b != 0xFF7);
    }
    return i;
}

}  // namespace

int ScanFatAllocation(CFreeSpaceScan& scan, VolumeReader& reader) {
    const auto& vol = scan.partition.volume;
    const int32_t fs = vol.fileSystem;
    std::vector<uint8_t> buffer;
    try {
        buffer.resize((kChunkSectors + 1) * kSector);
    } catch (const std::bad_alloc&) {
        return result::kNoMemory;
    }

    int rc = reader.ReadSectors(vol.firstSector, std::span(buffer.data(), kSector));
    if (rc != 0) return rc;
    const uint8_t* boot = buffer.data();
    scan.sectorsPerCluster = boot[13];
    const uint32_t reserved = U16(boot + 14);
    scan.fatCount = boot[16];
    if (fs == kFsFat32) {
        scan.fatSectors = U32(boot + 36);
    } else {
        scan.fatSectors = U16(boot + 22);
        scan.rootDirSectors = U16(boot + 17) / 16;
    }
    // A boot sector that would divide by zero or use other sector sizes is
    // no FAT this reader knows.
    if (scan.sectorsPerCluster == 0 || U16(boot + 11) != kSector) return result::kRefused;

    scan.fatStart = vol.firstSector + reserved;
    const uint64_t systemSectors =
        reserved + static_cast<uint64_t>(scan.fatCount) * scan.fatSectors + scan.rootDirSectors;
    scan.dataStart = vol.firstSector + systemSectors;
    // From the partition's length, not the boot sector's.
    const uint64_t dataSectors = vol.sectorCount > systemSectors ? vol.sectorCount - systemSectors : 0;
    scan.clusterCount = (dataSectors + scan.sectorsPerCluster - 1) / scan.sectorsPerCluster;
    if (!scan.AllocateBitmap()) return result::kNoMemory;
    scan.usedSectors = systemSectors;

    if (scan.fatSectors == 0) return result::kServiceOk;
    EntryWalker walker(scan);
    std::size_t carried = 0;   // FAT12 bytes of an entry pair cut by the chunk's end
    for (uint64_t done = 0; done < scan.fatSectors && !walker.Done();) {
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kChunkSectors, scan.fatSectors - done));
        rc = reader.ReadSectors(scan.fatStart + done, std::span(buffer.data() + carried, count * kSector));
        if (rc != 0) return rc;
        done += count;
        const std::size_t bytes = carried + count * kSector;
        if (fs == kFsFat12) {
            const std::size_t used = TakeFat12(walker, buffer.data(), bytes);
            carried = bytes - used;
            std::memmove(buffer.data(), buffer.data() + used, carried);
        } else if (fs == kFsFat16) {
            TakeEntries<2, Fat16InUse, Fat16Eight>(walker, buffer.data(), bytes);
        } else {
            TakeEntries<4, Fat32InUse, Fat32Eight>(walker, buffer.data(), bytes);
        }
        if (scan.Report(1, scan.clusterCount, walker.Handled()) != 0) return result::kJobCancelled;
    }
    return rc;
}

}  // namespace care::host
