#include "platform/volumes/file_extents.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>

namespace care::platform {

void AppendFileExtent(std::vector<FileExtent>& out, uint64_t logical, uint64_t physical, uint64_t length) {
    if (!out.empty()) {
        FileExtent& last = out.back();
        const bool adjacent = last.logical + last.length == logical;
        const bool bothHoles = last.physical == kExtentUnmapped && physical == kExtentUnmapped;
        const bool continues = last.physical != kExtentUnmapped && physical == last.physical + last.length;
        if (adjacent && (bothHoles || continues)) {
            last.length += length;
            return;
        }
    }
    out.push_back({logical, physical, length});
}

namespace {

constexpr unsigned kFiemapBatch = 256;

// 0; EOPNOTSUPP (or ENOTTY) when the file system has no FIEMAP.
int ReadByFiemap(int fd, uint64_t size, std::vector<FileExtent>& out) {
    const std::size_t bytes = sizeof(fiemap) + kFiemapBatch * sizeof(fiemap_extent);
    auto buffer = std::make_unique<uint64_t[]>(bytes / sizeof(uint64_t) + 1);
    auto* map = reinterpret_cast<fiemap*>(buffer.get());
    uint64_t start = 0;
    while (start < size) {
        std::memset(map, 0, bytes);
        map->fm_start = start;
        map->fm_length = size - start;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = kFiemapBatch;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return errno;
        if (map->fm_mapped_extents == 0) break;
        bool last = false;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            if (e.fe_logical > start) AppendFileExtent(out, start, kExtentUnmapped, e.fe_logical - start);
            // Data whose place is not yet known, or not a plain block range, is
            // no place on the disk.
            const bool placed = (e.fe_flags & (FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC |
                                               FIEMAP_EXTENT_ENCODED | FIEMAP_EXTENT_DATA_INLINE |
                                               FIEMAP_EXTENT_NOT_ALIGNED | FIEMAP_EXTENT_UNWRITTEN)) == 0;
            AppendFileExtent(out, e.fe_logical, placed ? e.fe_physical : kExtentUnmapped, e.fe_length);
            start = e.fe_logical + e.fe_length;
            last = last || (e.fe_flags & FIEMAP_EXTENT_LAST) != 0;
        }
        if (last) break;
    }
    if (start < size) AppendFileExtent(out, start, kExtentUnmapped, size - start);
    return 0;
}

int ReadByFibmap(int fd, uint64_t size, std::vector<FileExtent>& out, const std::function<bool()>& stop) {
    int blockSize = 0;
    if (::ioctl(fd, FIGETBSZ, &blockSize) != 0) return errno;
    if (blockSize <= 0) return EINVAL;
    const uint64_t bs = static_cast<uint64_t>(blockSize);
    const uint64_t blocks = (size + bs - 1) / bs;
    const uint64_t stopCheckBlocks = std::max<uint64_t>((64ull << 20) / bs, 1);
    for (uint64_t b = 0; b < blocks; ++b) {
        if (b % stopCheckBlocks == 0 && stop && stop()) return ECANCELED;
        int block = static_cast<int>(b);
        if (b > static_cast<uint64_t>(INT32_MAX)) return EFBIG;
        if (::ioctl(fd, FIBMAP, &block) != 0) return errno;
        // Block 0 is the answer for a hole.
        const uint64_t physical = block == 0 ? kExtentUnmapped : static_cast<uint64_t>(static_cast<unsigned>(block)) * bs;
        // The last block belongs to the file whole, as FIEMAP reports it.
        AppendFileExtent(out, b * bs, physical, bs);
    }
    return 0;
}

}  // namespace

int ReadFileExtents(int fd, std::vector<FileExtent>& out, const std::function<bool()>& stop) {
    out.clear();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size == 0) return 0;
    const int rc = ReadByFiemap(fd, size, out);
    if (rc == 0) return 0;
    if (rc != EOPNOTSUPP && rc != ENOTTY && rc != EINVAL) return rc;
    out.clear();
    return ReadByFibmap(fd, size, out, stop);
}

int AllocateFileSpace(int fd, uint64_t size, const std::function<bool()>& stop) {
    if (size == 0) return 0;
    if (::fallocate(fd, 0, 0, static_cast<off_t>(size)) == 0) return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    constexpr std::size_t kChunk = 1 << 20;
    // Writing a large free space takes a while: a stop is heeded between
    // these many bytes.
    constexpr uint64_t kStopCheckBytes = 64ull << 20;
    const auto zeros = std::make_unique<char[]>(kChunk);
    std::memset(zeros.get(), 0, kChunk);
    uint64_t done = 0;
    while (done < size) {
        if (done % kStopCheckBytes == 0 && stop && stop()) return ECANCELED;
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kChunk, size - done));
        const ssize_t w = ::pwrite(fd, zeros.get(), n, static_cast<off_t>(done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (w == 0) return ENOSPC;
        done += static_cast<uint64_t>(w);
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace care::platform
