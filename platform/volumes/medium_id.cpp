/*
 * Builds a volume's identity string from bytes on its disk rather than from the kernel's device
 * name. MediumVolumeId reads the disk's first 32 KiB and, for a volume that does not start at 0,
 * the volume's first 2048 bytes, then hands both to MediumVolumeIdOf. A partition on an MBR disk
 * is named by the disk signature plus its offset. Behind a protective MBR, the GPT entry starting
 * at that offset is looked up instead. A file system at offset 0 is named by its boot-sector
 * serial, and an empty result means nothing distinguishing was found.
 */
#include "platform/volumes/medium_id.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace care::platform {

namespace {

constexpr std::size_t kSector = 512;
constexpr std::size_t kHeadBytes = 64 * kSector;   // MBR, GPT header and 128 entries of 128 bytes
constexpr std::size_t kBootBytes = 2048;          // boot sector, and an ext superblock at 1024

uint64_t Le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    // Reads little-endian: the loop starts at the highest byte so that it ends up most
    // significant, e.g. {0x34, 0x12} gives 0x1234.
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

std::string Hex(const uint8_t* p, std::size_t n) {
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", p[i]);
        out += two;
    }
    return out;
}

bool AllZero(const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// The unique GUID of the GPT entry starting at `offset`; empty if none.
std::string GptPartition(const uint8_t* head, std::size_t size, uint64_t offset) {
    const uint8_t* header = head + kSector;   // LBA 1
    if (size < 2 * kSector || std::memcmp(header, "EFI PART", 8) != 0) return {};
    const uint64_t entriesLba = Le(header + 72, 8);
    const uint64_t count = Le(header + 80, 4);
    const uint64_t entrySize = Le(header + 84, 4);
    if (entrySize < 128 || entriesLba == 0) return {};
    for (uint64_t i = 0; i < count; ++i) {
        // Entries are looked up only within the bytes read; with entries at LBA 2 and 128-byte
        // entries, entry 3 lies at 1024 + 384 = 1408.
        const uint64_t at = entriesLba * kSector + i * entrySize;
        if (at + 128 > size) break;
        const uint8_t* e = head + at;
        if (AllZero(e, 16)) continue;   // unused entry
        // Bytes 32..39 hold the entry's first LBA; it must match the volume's byte offset and
        // carry a non-zero unique GUID at bytes 16..31.
        if (Le(e + 32, 8) * kSector == offset && !AllZero(e + 16, 16)) return "gpt:" + Hex(e + 16, 16);
    }
    return {};
}

// The serial of the file system whose first bytes are `boot`; empty if none.
std::string FileSystemSerial(const uint8_t* boot, std::size_t size) {
    if (size < kSector) return {};
    const uint8_t* serial = nullptr;
    std::size_t n = 0;
    if (std::memcmp(boot + 3, "NTFS    ", 8) == 0) {
        serial = boot + 0x48, n = 8;
    } else if (std::memcmp(boot + 0x52, "FAT32   ", 8) == 0) {
        serial = boot + 0x43, n = 4;
    } else if (std::memcmp(boot + 0x36, "FAT", 3) == 0) {
        serial = boot + 0x27, n = 4;
    } else if (size >= 1024 + 0x78 && Le(boot + 1024 + 0x38, 2) == 0xEF53) {
        serial = boot + 1024 + 0x68, n = 16;   // ext2/3/4 UUID
    }
    if (!serial || AllZero(serial, n)) return {};
    return "fs:" + Hex(serial, n);
}

std::vector<uint8_t> ReadAt(const std::filesystem::path& file, uint64_t offset, std::size_t bytes) {
    std::vector<uint8_t> out(bytes);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const ssize_t n = ::pread(fd, out.data(), out.size(), static_cast<off_t>(offset));
    ::close(fd);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

}  // namespace

std::string MediumVolumeIdOf(const uint8_t* head, std::size_t headSize, const uint8_t* boot, std::size_t bootSize,
                             uint64_t offset) {
    const bool mbr = headSize >= kSector && head[510] == 0x55 && head[511] == 0xAA;
    if (offset != 0 && mbr) {
        // A protective MBR (type EEh) stands before a GPT.
        if (head[446 + 4] == 0xEE) return GptPartition(head, headSize, offset);
        const uint64_t signature = Le(head + 440, 4);
        if (signature == 0) return {};
        char text[48];
        std::snprintf(text, sizeof text, "mbr:%08llx@%llu", static_cast<unsigned long long>(signature),
                      static_cast<unsigned long long>(offset));
        return text;
    }
    // A volume at offset 0 spans the whole disk, so its boot-sector serial is used even when the
    // sector also ends in 55AA like an MBR.
    if (offset == 0) return FileSystemSerial(boot, bootSize);
    return {};
}

std::string MediumVolumeId(const std::filesystem::path& disk, uint64_t offset) {
    const auto head = ReadAt(disk, 0, kHeadBytes);
    // When the volume starts at byte 0, its boot sector is the head's own start, so no second read
    // is made.
    const auto boot = offset == 0 ? head : ReadAt(disk, offset, kBootBytes);
    return MediumVolumeIdOf(head.data(), head.size(), boot.data(), boot.size(), offset);
}

}  // namespace care::platform
