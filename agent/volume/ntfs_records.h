// Reading NTFS master-file-table records: the geometry in the boot sector,
// the update-sequence fix-up, the attributes of a record and the runlist of
// a non-resident attribute.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace care::host {

// The little-endian unsigned field of `n` bytes at `p`.
inline uint64_t LeField(const uint8_t* p, std::size_t n) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

struct NtfsGeometry {
    uint64_t clusterBytes = 0;
    uint64_t mftOffset = 0;    // bytes into the volume
    uint32_t recordBytes = 0;
    uint64_t clusterCount = 0;   // as the boot sector counts them
};

// Sector, cluster and record sizes from a 512-byte boot sector, for a
// volume read in `volumeSectorBytes` sectors; nullopt for sizes this reader
// does not handle.
std::optional<NtfsGeometry> ReadNtfsGeometry(const uint8_t* boot, uint32_t volumeSectorBytes);

// One run of a non-resident attribute: `clusters` clusters from `lcn`, or a
// sparse run (no clusters on disk, reads as zeros) when `sparse`.
struct DataRun {
    int64_t lcn = 0;
    uint64_t clusters = 0;
    bool sparse = false;
};

// Decodes a runlist: a header byte (low 4 bits the size of the length,
// high 4 bits the size of the offset), the length (unsigned) and the offset
// (signed, relative to the previous run's cluster); a zero header ends it.
// std::nullopt for a list that runs past its bytes, has a zero length, a
// field wider than 8 bytes, or a cluster below 0.
std::optional<std::vector<DataRun>> DecodeRunList(std::span<const uint8_t> bytes);

// Applies the update-sequence fix-up of a "FILE" record in place: the last
// two bytes of every 512-byte stride must hold the sequence number and get
// back their saved bytes. False for a record that is not "FILE", whose
// sequence array lies outside it, or was torn.
bool ApplyRecordFixup(std::span<uint8_t> record);

// An attribute of a record: the value of a resident one, or the runlist and
// the data size of a non-resident one.
struct RecordAttribute {
    bool found = false;
    bool resident = false;
    uint16_t flags = 0;                  // 0x00FF compressed, 0x4000 encrypted, 0x8000 sparse
    std::span<const uint8_t> value;      // resident
    std::span<const uint8_t> runList;    // non-resident
    uint64_t lowestVcn = 0;              // non-resident: the first cluster of the value it maps
    uint64_t dataSize = 0;               // non-resident: valid in the piece from cluster 0 only
};

// Finds the first unnamed attribute of `type` in a fixed-up record. found is
// false when the list ends first (or an attribute of length 0 comes);
// std::nullopt when an attribute lies outside the record.
std::optional<RecordAttribute> FindAttribute(std::span<const uint8_t> record, uint32_t type);
// Every attribute of `type` named `name` (unnamed when empty) in the record,
// in record order; std::nullopt as above.
std::optional<std::vector<RecordAttribute>> FindAttributes(std::span<const uint8_t> record, uint32_t type,
                                                           std::u16string_view name = {});

}  // namespace care::host
