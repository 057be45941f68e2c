// Where a file's data lies on the volume that holds it, and room for a file
// that is reserved without writing its data where the file system allows.
// FIEMAP where the file system has it, else FIBMAP one block at a time
// (ntfs-3g answers FIBMAP only).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace care::platform {

inline constexpr uint64_t kExtentUnmapped = ~uint64_t{0};

// One run of a file: `length` bytes from `logical` in the file lie at byte
// `physical` of the volume's device, or nowhere (kExtentUnmapped: a hole or
// delayed allocation, never a place on the disk).
struct FileExtent {
    uint64_t logical = 0;
    uint64_t physical = kExtentUnmapped;
    uint64_t length = 0;
};

// Appends a run to `out`, merged into the last one when it continues it (in
// the file and on the disk, or both unplaced).
void AppendFileExtent(std::vector<FileExtent>& out, uint64_t logical, uint64_t physical, uint64_t length);

// The runs of the open file `fd` in file order, neighbours that continue each
// other merged; the last run covers its last block whole (the file's tail
// shares it with nothing). 0, or the errno of the failure. Read block by
// block (FIBMAP), a large file takes a while: `stop` is asked every 64 MiB
// of it whether to give up (ECANCELED).
int ReadFileExtents(int fd, std::vector<FileExtent>& out, const std::function<bool()>& stop = {});

// Gives the open file `size` bytes of allocated space: fallocate where the
// file system has it, else by writing zeros (slow; ntfs-3g), asking `stop`
// every 64 MiB whether to give up (ECANCELED). 0, or errno.
int AllocateFileSpace(int fd, uint64_t size, const std::function<bool()>& stop = {});

}  // namespace care::platform
