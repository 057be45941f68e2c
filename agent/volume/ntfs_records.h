// Reading NTFS master-file-table records: the update-sequence fix-up, the
// attributes of a record and the runlist of a non-resident attribute.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace care::host {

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
    std::span<const uint8_t> value;      // resident
    std::span<const uint8_t> runList;    // non-resident
    uint64_t dataSize = 0;
};

// Finds the first unnamed attribute of `type` in a fixed-up record. found is
// false when the list ends first (or an attribute of length 0 comes);
// std::nullopt when an attribute lies outside the record.
std::optional<RecordAttribute> FindAttribute(std::span<const uint8_t> record, uint32_t type);

}  // namespace care::host
