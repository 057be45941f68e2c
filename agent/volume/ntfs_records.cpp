/*
 * Parses raw NTFS structures held in caller buffers: the boot sector's geometry, runlists, the
 * update-sequence fix-up and the attribute list of a record. A record read from disk goes through
 * ApplyRecordFixup before FindAttribute or FindAttributes walk it, because until then the last two
 * bytes of each 512-byte stride hold the sequence number. The attributes found hold spans into the
 * record buffer, so that buffer must outlive them. A non-resident attribute's runList is then what
 * DecodeRunList takes.
 */
#include "agent/volume/ntfs_records.h"

#include <cstring>

namespace care::host {

namespace {

// The fix-up stride is 512 bytes whatever the sector size in the boot sector.
constexpr std::size_t kFixupStride = 512;

uint64_t Le(const uint8_t* p, std::size_t n) { return LeField(p, n); }

}  // namespace

std::optional<NtfsGeometry> ReadNtfsGeometry(const uint8_t* boot, uint32_t volumeSectorBytes) {
    const uint32_t sectorBytes = static_cast<uint32_t>(Le(boot + 11, 2));
    const uint8_t spcRaw = boot[13];
    // The sector size must be a power of two from 256 to 4096, and a zero sectors-per-cluster byte
    // is rejected.
    if (sectorBytes < 256 || sectorBytes > 4096 || (sectorBytes & (sectorBytes - 1)) != 0 || spcRaw == 0)
        return std::nullopt;
    NtfsGeometry g;
    // Above 0x80 the byte is a negative power of two (clusters of 64 KiB and up).
    const uint64_t spc = spcRaw <= 0x80 ? spcRaw : uint64_t{1} << (256 - spcRaw);
    // Caps a cluster at 65536 sectors. For example, 0xF4 gives 1 << 12 = 4096 sectors.
    if (spc > (uint64_t{1} << 16)) return std::nullopt;
    g.clusterBytes = spc * sectorBytes;
    // Clusters must be whole volume sectors, since VolumeReader::ReadBytes reads only whole
    // sectors.
    if (g.clusterBytes % volumeSectorBytes != 0) return std::nullopt;
    const int8_t recordRaw = static_cast<int8_t>(boot[64]);
    // A positive byte counts clusters per record, and a negative one is a power of two in bytes.
    // For example, -10 (0xF6) gives 1024 bytes. Bytes of -31 and below give 0, which the next
    // check rejects.
    const uint64_t recordBytes =
        recordRaw > 0 ? recordRaw * g.clusterBytes : (recordRaw > -31 ? uint64_t{1} << -recordRaw : 0);
    if (recordBytes < 256 || recordBytes > 65536) return std::nullopt;
    g.recordBytes = static_cast<uint32_t>(recordBytes);
    const uint64_t mftLcn = Le(boot + 48, 8);
    if (__builtin_mul_overflow(mftLcn, g.clusterBytes, &g.mftOffset)) return std::nullopt;
    // Total sectors (offset 40) divided by sectors per cluster, so a trailing partial cluster is
    // dropped.
    g.clusterCount = Le(boot + 40, 8) / spc;
    return g;
}

std::optional<std::vector<DataRun>> DecodeRunList(std::span<const uint8_t> bytes) {
    std::vector<DataRun> runs;
    // Each offset is relative to the last non-sparse run's cluster; sparse runs leave lcn where it
    // is.
    int64_t lcn = 0;
    std::size_t i = 0;
    while (true) {
        // The list must end with a zero header inside the span.
        if (i >= bytes.size()) return std::nullopt;
        const uint8_t header = bytes[i++];
        if (header == 0) return runs;
        const std::size_t lenSize = header & 0x0F, offSize = header >> 4;
        if (lenSize == 0 || lenSize > 8 || offSize > 8 || bytes.size() - i < lenSize + offSize) return std::nullopt;
        DataRun run;
        run.clusters = Le(&bytes[i], lenSize);
        i += lenSize;
        if (run.clusters == 0 || run.clusters > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        if (offSize == 0) {
            run.sparse = true;
        } else {
            uint64_t raw = Le(&bytes[i], offSize);
            // Sign-extends a short offset. For example, one byte 0xF0 becomes -16, moving 16
            // clusters back.
            if (offSize < 8 && (raw >> (8 * offSize - 1)) & 1) raw |= ~uint64_t{0} << (8 * offSize);   // sign
            int64_t delta;
            std::memcpy(&delta, &raw, sizeof delta);
            // A sum that overflows or falls below cluster 0 rejects the whole list.
            if (__builtin_add_overflow(lcn, delta, &lcn) || lcn < 0) return std::nullopt;
            run.lcn = lcn;
        }
        i += offSize;
        runs.push_back(run);
    }
}

bool ApplyRecordFixup(std::span<uint8_t> record) {
    if (record.size() < 48 || std::memcmp(record.data(), "FILE", 4) != 0) return false;
    const std::size_t usaOffset = Le(&record[4], 2), usaCount = Le(&record[6], 2);
    // usaCount counts the sequence number too, so it covers usaCount - 1 strides. For example, a
    // 1024-byte record has 3 entries and 2 strides.
    if (usaCount == 0 || usaCount - 1 > record.size() / kFixupStride) return false;
    if (usaOffset + 2 * usaCount > record.size()) return false;
    const uint8_t* usa = &record[usaOffset];
    for (std::size_t k = 1; k < usaCount; ++k) {
        // The last two bytes of stride k must equal the sequence number; a mismatch means a torn
        // write.
        uint8_t* tail = &record[k * kFixupStride - 2];
        if (tail[0] != usa[0] || tail[1] != usa[1]) return false;
        tail[0] = usa[2 * k];
        tail[1] = usa[2 * k + 1];
    }
    return true;
}

namespace {

bool NameIs(std::span<const uint8_t> attr, std::u16string_view name) {
    // Name length in UTF-16 units at byte 9, its offset at byte 10. An empty name matches without
    // reading the offset.
    const std::size_t length = attr[9], offset = Le(&attr[10], 2);
    if (length != name.size()) return false;
    if (length == 0) return true;
    if (offset > attr.size() || 2 * length > attr.size() - offset) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (Le(&attr[offset + 2 * i], 2) != name[i]) return false;
    return true;
}

// The attributes of `type` named `name`, up to `most` of them.
std::optional<std::vector<RecordAttribute>> Collect(std::span<const uint8_t> record, uint32_t type,
                                                    std::u16string_view name, std::size_t most) {
    if (record.size() < 24) return std::nullopt;
    std::vector<RecordAttribute> found;
    // The first attribute's offset is at byte 20 of the record header.
    std::size_t at = Le(&record[20], 2);
    while (true) {
        if (at + 8 > record.size()) return std::nullopt;
        const uint32_t t = static_cast<uint32_t>(Le(&record[at], 4));
        if (t == 0xFFFFFFFF) return found;
        const std::size_t length = Le(&record[at + 4], 4);
        if (length == 0) return found;
        // A length under 16 or past the record's end rejects the record.
        if (length < 16 || length > record.size() - at) return std::nullopt;
        const auto attr = record.subspan(at, length);
        if (t == type && NameIs(attr, name)) {
            RecordAttribute a;
            a.found = true;
            // Byte 8 is the non-resident flag. Resident values have their size at 16 and their
            // offset at 20.
            a.resident = attr[8] == 0;
            a.flags = static_cast<uint16_t>(Le(&attr[12], 2));
            if (a.resident) {
                if (length < 24) return std::nullopt;
                const std::size_t size = Le(&attr[16], 4), offset = Le(&attr[20], 2);
                if (offset > length || size > length - offset) return std::nullopt;
                a.value = attr.subspan(offset, size);
                a.dataSize = size;
            } else {
                if (length < 64) return std::nullopt;
                const std::size_t runs = Le(&attr[32], 2);
                if (runs >= length) return std::nullopt;
                a.runList = attr.subspan(runs);
                // lowestVcn at 16 and data size at 48; the runlist offset at 32 must fall inside
                // the attribute.
                a.lowestVcn = Le(&attr[16], 8);
                a.dataSize = Le(&attr[48], 8);
            }
            found.push_back(a);
            // With most = SIZE_MAX this never stops early, so FindAttributes reads to the list's
            // end.
            if (found.size() == most) return found;
        }
        at += length;
    }
}

}  // namespace

std::optional<std::vector<RecordAttribute>> FindAttributes(std::span<const uint8_t> record, uint32_t type,
                                                           std::u16string_view name) {
    return Collect(record, type, name, SIZE_MAX);
}

std::optional<RecordAttribute> FindAttribute(std::span<const uint8_t> record, uint32_t type) {
    const auto all = Collect(record, type, {}, 1);
    if (!all) return std::nullopt;
    // An empty result becomes a RecordAttribute with found false, not nullopt.
    return all->empty() ? RecordAttribute{} : all->front();
}

}  // namespace care::host
