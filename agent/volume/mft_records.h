// A volume's master-file-table records by number, found through $MFT's own
// runlist (the table may lie in several runs), and the fields of a record's
// header that tell whose record it is.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "agent/volume/ntfs_records.h"

namespace care::host {

class VolumeReader;

// A file reference: the record number in the low 48 bits, the record's
// sequence number (counted up each time the record is reused) in the high 16.
inline constexpr uint64_t kNtfsRecordMask = (uint64_t{1} << 48) - 1;

inline constexpr uint16_t kRecordInUse = 0x01;
inline constexpr uint16_t kRecordIsDirectory = 0x02;

// Header fields of a record: its sequence number, its flags and, for an
// extension record, the reference of the file's base record (0 in a base
// record).
inline uint16_t RecordSequence(std::span<const uint8_t> record) { return static_cast<uint16_t>(LeField(&record[16], 2)); }
inline uint16_t RecordFlags(std::span<const uint8_t> record) { return static_cast<uint16_t>(LeField(&record[22], 2)); }
inline uint64_t RecordBase(std::span<const uint8_t> record) { return LeField(&record[32], 8); }

class MftRecords {
public:
    explicit MftRecords(VolumeReader& reader) : reader_(reader) {}

    // Reads the boot sector and $MFT's runlist; false when they cannot be
    // read or are not understood.
    bool Open();

    const NtfsGeometry& Geometry() const { return geometry_; }

    // Record `number`, fixed up and checked to be that record: false when
    // it cannot be read or is not.
    bool Read(uint64_t number, std::vector<uint8_t>& record);

    // `out.size()` bytes (whole sectors) from byte `offset` of the value
    // that `runs` map; false when they cannot be read or lie in a sparse run.
    bool ReadRuns(const std::vector<DataRun>& runs, uint64_t offset, std::span<uint8_t> out);

private:
    VolumeReader& reader_;
    NtfsGeometry geometry_;
    std::vector<DataRun> mftRuns_;
};

}  // namespace care::host
