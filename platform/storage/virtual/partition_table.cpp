/*
 * Reads a disk's partition table through a caller-supplied sector reader and turns each entry into
 * a PartitionInfo with byte offsets. ReadPartitionTable needs the 55h AAh signature in sector 0.
 * If any primary entry has the GPT protective type, the whole result comes from ReadGpt; otherwise
 * it lists the primary entries, then walks each extended partition's chain of boot records. A
 * failed read or bad signature ends a walk early, and the entries found so far are still returned.
 */
#include "platform/storage/virtual/partition_table.h"

#include <array>
#include <cstring>

#include "platform/storage/virtual/byte_fields.h"

namespace care::platform::vdrive {
namespace {

constexpr uint8_t kTypeExtendedChs = 0x05, kTypeExtendedLba = 0x0F, kTypeExtendedLinux = 0x85, kTypeGptProtective = 0xEE;
// Caps the walk of each extended partition, so a chain whose link points back to an earlier record
// still ends.
constexpr int kMaxLogical = 128;   // bound on a (possibly looping) chain of extended boot records

bool IsExtended(uint8_t type) { return type == kTypeExtendedChs || type == kTypeExtendedLba || type == kTypeExtendedLinux; }

struct MbrEntry {
    bool boot;
    uint8_t type;
    uint32_t first, count;
};

// Slot i of four starts at byte 446 + 16 * i; for example, i = 2 starts at 478. Within the slot,
// byte 0 is the boot flag, byte 4 the type, bytes 8-11 the start LBA and bytes 12-15 the sector
// count.
MbrEntry Entry(std::span<const uint8_t> sector, int i) {
    std::size_t at = 446 + 16 * static_cast<std::size_t>(i);
    return {sector[at] == 0x80, sector[at + 4], GetLe32(sector, at + 8), GetLe32(sector, at + 12)};
}

bool HasSignature(std::span<const uint8_t> s) { return s[510] == 0x55 && s[511] == 0xAA; }

PartitionInfo Make(uint64_t first, uint64_t count, uint32_t sectorSize, uint8_t type, bool boot) {
    PartitionInfo p;
    p.startingOffset = first * sectorSize;
    p.partitionLength = count * sectorSize;
    // A start beyond 32 bits reports 0xFFFFFFFF hidden sectors.
    p.hiddenSectors = static_cast<uint32_t>(std::min<uint64_t>(first, 0xFFFFFFFF));
    p.partitionType = type;
    p.bootIndicator = boot;
    return p;
}

// GPT type GUIDs as stored on disk (mixed endian).
constexpr std::array<uint8_t, 16> kBasicData = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                                0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
constexpr std::array<uint8_t, 16> kEfiSystem = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                                0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};

std::vector<PartitionInfo> ReadGpt(const SectorReader& read, uint32_t sectorSize, uint64_t sectors) {
    std::vector<PartitionInfo> table;
    std::vector<uint8_t> header(sectorSize);
    if (sectors < 3 || !read(1, header) || std::memcmp(header.data(), "EFI PART", 8) != 0) return table;
    uint64_t entriesLba = GetLe64(header, 72);
    uint32_t count = GetLe32(header, 80), entrySize = GetLe32(header, 84);
    // The entry size must be at least 128 and divide the sector size, so no entry straddles two
    // sectors.
    if (entrySize < 128 || entrySize > sectorSize || sectorSize % entrySize || count > 1024 || entriesLba >= sectors)
        return table;
    std::vector<uint8_t> sector(sectorSize);
    uint32_t perSector = sectorSize / entrySize;
    uint32_t number = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A sector is read only at the first entry it holds. With 512-byte sectors and 128-byte
        // entries, perSector is 4, so entry 5 lies at offset 128 of sector entriesLba + 1.
        if (i % perSector == 0 && !read(entriesLba + i / perSector, sector)) break;
        std::span<const uint8_t> e(sector.data() + (i % perSector) * entrySize, entrySize);
        // A type GUID of all zeros marks an unused slot, and that slot takes no number.
        bool empty = std::all_of(e.begin(), e.begin() + 16, [](uint8_t b) { return b == 0; });
        if (empty) continue;
        uint64_t first = GetLe64(e, 32), last = GetLe64(e, 40);
        if (last < first || last >= sectors) continue;
        // The two known type GUIDs map to the MBR-style codes 07h and EFh; any other type is
        // reported as 0.
        uint8_t type = std::equal(kBasicData.begin(), kBasicData.end(), e.begin())   ? 0x07
                       : std::equal(kEfiSystem.begin(), kEfiSystem.end(), e.begin()) ? 0xEF
                                                                                       : 0x00;
        PartitionInfo p = Make(first, last - first + 1, sectorSize, type, false);
        p.partitionNumber = ++number;
        p.gpt = true;
        table.push_back(p);
    }
    return table;
}

}  // namespace

std::vector<PartitionInfo> ReadPartitionTable(const SectorReader& read, uint32_t sectorSize, uint64_t sectors) {
    std::vector<PartitionInfo> table;
    std::vector<uint8_t> mbr(sectorSize);
    if (!read(0, mbr) || !HasSignature(mbr)) return table;
    // A protective entry in any of the four slots makes the MBR's other primaries ignored.
    for (int i = 0; i < 4; ++i)
        if (Entry(mbr, i).type == kTypeGptProtective) return ReadGpt(read, sectorSize, sectors);

    uint32_t number = 0;
    std::vector<MbrEntry> extended;
    for (int i = 0; i < 4; ++i) {
        MbrEntry e = Entry(mbr, i);
        if (e.type == 0 || e.count == 0) continue;
        PartitionInfo p = Make(e.first, e.count, sectorSize, e.type, e.boot);
        if (IsExtended(e.type)) {
            p.recognized = false;
            extended.push_back(e);
        } else {
            p.partitionNumber = ++number;
        }
        table.push_back(p);
    }
    // Logical partitions: a chain of extended boot records, each giving one
    // partition relative to itself and the next record relative to the
    // extended partition's start.
    for (const MbrEntry& ext : extended) {
        uint64_t next = ext.first;
        std::vector<uint8_t> ebr(sectorSize);
        for (int n = 0; n < kMaxLogical && next < sectors; ++n) {
            if (!read(next, ebr) || !HasSignature(ebr)) break;
            MbrEntry part = Entry(ebr, 0), link = Entry(ebr, 1);
            if (part.type != 0 && part.count != 0) {
                // A logical partition's start is relative to its own record: a record at LBA 2048
                // with first = 63 gives LBA 2111.
                PartitionInfo p = Make(next + part.first, part.count, sectorSize, part.type, part.boot);
                p.partitionNumber = ++number;
                table.push_back(p);
            }
            // The next link is relative to the extended partition's start, and an offset of 0 ends
            // the chain.
            if (!IsExtended(link.type) || link.first == 0) break;
            next = ext.first + link.first;
        }
    }
    return table;
}

}  // namespace care::platform::vdrive
