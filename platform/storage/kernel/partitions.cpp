/*
 * Turns the first sectors of a disk, fetched through a caller-supplied reader, into a list of
 * partitions. ReadPartitionTable reads sector 0 and checks its signature. A protective entry in
 * any of the four slots hands the whole job to ReadGpt. Otherwise the primary slots are listed,
 * and the first extended slot starts a walk down the EBR chain. EntryAt and the little-endian
 * readers decode the raw bytes, and MakeInfo turns a start and length in sectors into byte
 * offsets. A failed first read or a bad header gives an empty list, while a failed read inside the
 * EBR chain only ends the walk and keeps what was found.
 */
#include "platform/storage/kernel/partitions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>

namespace care::platform::kernel {

namespace {

// Byte offset of the first of the four 16-byte slots in an MBR or EBR sector; slot i starts at 446
// + 16*i, so slot 3 ends at byte 509, just before the signature.
constexpr std::size_t kMbrEntries = 446;
constexpr uint8_t kProtectiveGpt = 0xEE;
constexpr uint32_t kMaxGptEntries = 1024;
// Caps the EBR walk at 128 logical partitions, numbered 5 through 132.
constexpr int kMaxLogical = 128;

// The top byte is widened before shifting, so a value of 0x80 or more does not land in the sign
// bit of int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

bool IsExtended(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

struct MbrEntry {
    bool boot;
    uint8_t type;
    uint32_t start;
    uint32_t count;
};

MbrEntry EntryAt(const std::vector<uint8_t>& sector, int i) {
    const uint8_t* e = sector.data() + kMbrEntries + 16 * i;
    // Boot flag at byte 0, type at 4, start LBA at 8 and sector count at 12 of the slot; for an
    // EBR slot the start is relative, not absolute.
    return {e[0] == 0x80, e[4], Le32(e + 8), Le32(e + 12)};
}

bool ReadSector(const DiskReader& read, uint64_t lba, uint32_t sectorSize, std::vector<uint8_t>& out) {
    // The buffer is sized to one sector first because the reader fills exactly out.size() bytes;
    // the sector only counts with 0x55 0xAA at bytes 510 and 511.
    out.assign(sectorSize, 0);
    return read(lba * sectorSize, out) && out[510] == 0x55 && out[511] == 0xAA;
}

PartitionInfo MakeInfo(uint64_t startLba, uint64_t sectors, uint32_t sectorSize, uint32_t number) {
    PartitionInfo p;
    p.startingOffset = startLba * sectorSize;
    p.partitionLength = sectors * sectorSize;
    // Clamped rather than truncated: a start at LBA 5,000,000,000 reports UINT32_MAX hidden
    // sectors instead of a wrapped value.
    p.hiddenSectors = static_cast<uint32_t>(std::min<uint64_t>(startLba, UINT32_MAX));
    p.partitionNumber = number;
    return p;
}

std::vector<PartitionInfo> ReadGpt(const DiskReader& read, uint32_t sectorSize, uint64_t diskLength) {
    std::vector<uint8_t> header(sectorSize);
    // The GPT header is read from LBA 1, i.e. byte offset sectorSize, and must begin with the EFI
    // PART signature.
    if (!read(sectorSize, header) || std::memcmp(header.data(), "EFI PART", 8) != 0) return {};
    const uint64_t entriesLba = Le64(&header[72]);
    const uint32_t count = std::min(Le32(&header[80]), kMaxGptEntries);
    const uint32_t entrySize = Le32(&header[84]);
    // With the count capped at 1024 and entries at most 4096 bytes, the table is at most 4 MiB; at
    // least 128 bytes keeps the LBA fields at 32..47 inside each entry.
    if (entrySize < 128 || entrySize > 4096 || entrySize % 8 != 0) return {};
    std::vector<uint8_t> table(static_cast<std::size_t>(count) * entrySize);
    // A zero entry count leaves the table empty, which is treated as no GPT.
    if (table.empty() || !read(entriesLba * sectorSize, table)) return {};

    // Disk length in whole sectors; a zero diskLength turns off the end-of-disk check below.
    const uint64_t lastLba = diskLength / sectorSize;
    std::vector<PartitionInfo> parts;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = table.data() + static_cast<std::size_t>(i) * entrySize;
        if (std::all_of(e, e + 16, [](uint8_t b) { return b == 0; })) continue;  // unused entry
        const uint64_t first = Le64(e + 32), last = Le64(e + 40);
        // Drops reversed ranges and ranges reaching past the disk; with 1000 sectors, an entry
        // ending at LBA 1000 is skipped.
        if (last < first || (lastLba != 0 && last >= lastLba)) continue;
        // Numbers follow the slot index, so unused or dropped slots leave gaps: entries in slots 1
        // and 3 become partitions 1 and 3.
        PartitionInfo p = MakeInfo(first, last - first + 1, sectorSize, i + 1);
        p.gpt = true;
        parts.push_back(p);
    }
    return parts;
}

}  // namespace

std::vector<PartitionInfo> ReadPartitionTable(const DiskReader& read, uint32_t sectorSize, uint64_t diskLength) {
    // Smaller sectors could not hold the 512-byte MBR whose signature ReadSector checks.
    if (sectorSize < 512) return {};
    std::vector<uint8_t> mbr;
    if (!ReadSector(read, 0, sectorSize, mbr)) return {};
    for (int i = 0; i < 4; ++i)
        if (EntryAt(mbr, i).type == kProtectiveGpt) return ReadGpt(read, sectorSize, diskLength);

    std::vector<PartitionInfo> parts;
    std::optional<uint32_t> extendedStart;
    for (int i = 0; i < 4; ++i) {
        const MbrEntry e = EntryAt(mbr, i);
        if (e.type == 0 || e.count == 0) continue;
        if (IsExtended(e.type)) {
            // Only the first extended slot is followed; any later extended slot is ignored, and no
            // extended slot is listed itself.
            if (!extendedStart) extendedStart = e.start;
            continue;
        }
        PartitionInfo p = MakeInfo(e.start, e.count, sectorSize, static_cast<uint32_t>(i + 1));
        p.partitionType = e.type;
        p.bootIndicator = e.boot;
        parts.push_back(p);
    }

    // Each EBR holds one logical partition (relative to the EBR) and a link
    // to the next EBR (relative to the extended partition's start).
    if (extendedStart) {
        std::set<uint64_t> seen;
        uint64_t ebr = *extendedStart;
        uint32_t number = 5;
        std::vector<uint8_t> sector;
        // Ends on a revisited EBR (a cycle in the links), after 128 logical partitions, or when an
        // EBR cannot be read or lacks its signature.
        while (seen.insert(ebr).second && number < 5 + kMaxLogical && ReadSector(read, ebr, sectorSize, sector)) {
            const MbrEntry logical = EntryAt(sector, 0);
            const MbrEntry next = EntryAt(sector, 1);
            if (logical.type != 0 && logical.count != 0) {
                // The logical start is relative to the current EBR; number only advances for a
                // real partition, so an empty EBR leaves no gap.
                PartitionInfo p = MakeInfo(ebr + logical.start, logical.count, sectorSize, number++);
                p.partitionType = logical.type;
                p.bootIndicator = logical.boot;
                parts.push_back(p);
            }
            if (!IsExtended(next.type) || next.start == 0) break;
            // Links are relative to the outer extended partition's start; extended at 2048 with
            // link 4096 puts the next EBR at 6144.
            ebr = static_cast<uint64_t>(*extendedStart) + next.start;
        }
    }
    return parts;
}

}  // namespace care::platform::kernel
