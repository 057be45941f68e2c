// Where a file's data lies on an NTFS volume, read from the volume's own
// records: the directory's index names the file's record, the record's
// $DATA runlist (and the records its attribute list names) gives the
// clusters. Milliseconds, where asking the mount block by block takes
// minutes for a large file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/volume/mft_records.h"
#include "platform/volumes/file_extents.h"

namespace care::host {

class VolumeReader;

// The reference that the directory of record `directoryRecord` holds for
// `name`, from the root of its index (in the directory's own record).
// std::nullopt when that record is no directory in use, or the name is not
// in the root (a directory whose index outgrew its record).
std::optional<uint64_t> FindNtfsDirectoryEntry(VolumeReader& reader, uint64_t directoryRecord,
                                               std::u16string_view name);

// What is known of the file from outside its record.
struct NtfsFile {
    uint64_t reference = 0;         // record and sequence number
    uint64_t directoryRecord = 0;   // the directory holding its name
    std::u16string name;
    uint64_t size = 0;
};

// The extents of the file's unnamed $DATA in the form of
// platform::ReadFileExtents: byte offsets on the volume in file order,
// neighbours merged, the last one ending with the cluster of the file's
// last byte. std::nullopt when the record is not the file's (not in use, a
// directory, an extension record, another sequence number, not that name in
// that directory, data of another size) or holds what this reader does not
// decode (resident, compressed or encrypted data, runs that leave the volume
// or fall short of the size).
std::optional<std::vector<platform::FileExtent>> ReadNtfsFileExtents(VolumeReader& reader, const NtfsFile& file);

}  // namespace care::host
