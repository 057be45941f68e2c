/*
 * Decodes a volume's boot sector into its file-system kind and geometry. ParseBootSector tests for
 * the NTFS and exFAT names first, and only treats a sector as FAT if it ends in 55AA. Each parser
 * returns the default result (Other, all zero) whenever a geometry field is out of range. For FAT,
 * the kind follows from the count of data clusters, and the serial's offset depends on that kind.
 */
#include "platform/volumes/volume_boot_sector.h"

#include <cstring>

namespace care::platform {

namespace {

constexpr std::size_t kSectorMin = 512;
// Below these cluster counts a FAT is FAT12, then FAT16; the count alone
// decides, whatever the label text in the BPB says.
constexpr uint64_t kFat12Clusters = 4085;
constexpr uint64_t kFat16Clusters = 65525;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }
// Only sector sizes of 512, 1024, 2048 or 4096 bytes pass.
bool ValidSectorSize(uint32_t v) { return PowerOfTwo(v) && v >= 512 && v <= 4096; }

BootSectorInfo ParseNtfs(const uint8_t* s) {
    BootSectorInfo info;
    const uint32_t bps = Le16(s + 11);
    const uint8_t raw = s[13];
    // Values above 80h encode clusters of 2^(256 - value) sectors.
    const uint32_t spc = raw <= 0x80 ? raw : (256 - raw < 32 ? 1u << (256 - raw) : 0);
    if (!ValidSectorSize(bps) || !PowerOfTwo(spc)) return info;
    info.kind = FileSystemKind::Ntfs;
    info.bytesPerSector = bps;
    info.sectorsPerCluster = spc;
    info.hiddenSectors = Le32(s + 28);
    info.totalSectors = Le64(s + 40);
    info.serialNumber = Le64(s + 72);
    return info;
}

BootSectorInfo ParseExFat(const uint8_t* s) {
    BootSectorInfo info;
    const uint8_t bpsShift = s[108], spcShift = s[109];
    // exFAT stores sizes as shifts: sectors of 2^9 to 2^12 bytes, and a cluster of at most 2^25
    // bytes.
    if (bpsShift < 9 || bpsShift > 12 || bpsShift + spcShift > 25) return info;
    info.kind = FileSystemKind::ExFat;
    info.bytesPerSector = 1u << bpsShift;
    info.sectorsPerCluster = 1u << spcShift;
    info.hiddenSectors = static_cast<uint32_t>(Le64(s + 64));
    info.totalSectors = Le64(s + 72);
    info.serialNumber = Le32(s + 100);
    return info;
}

BootSectorInfo ParseFat(const uint8_t* s) {
    BootSectorInfo info;
    if (s[0] != 0xEB && s[0] != 0xE9) return info;  // every FAT boot sector starts with a jump
    const uint32_t bps = Le16(s + 11);
    const uint32_t spc = s[13];
    const uint32_t reserved = Le16(s + 14);
    const uint32_t fats = s[16];
    const uint32_t rootEntries = Le16(s + 17);
    // A zero 16-bit count means the 32-bit field further on holds the value.
    const uint32_t fatSectors = Le16(s + 22) ? Le16(s + 22) : Le32(s + 36);
    const uint64_t total = Le16(s + 19) ? Le16(s + 19) : Le32(s + 32);
    if (!ValidSectorSize(bps) || !PowerOfTwo(spc) || spc > 128 || reserved == 0 || fats == 0 || fatSectors == 0)
        return info;
    // Root entries are 32 bytes, rounded up to whole sectors: 512 entries at 512 bytes per sector
    // give 32 sectors, and no entries give 0.
    const uint64_t rootSectors = (rootEntries * 32ull + bps - 1) / bps;
    const uint64_t meta = reserved + static_cast<uint64_t>(fats) * fatSectors + rootSectors;
    if (total <= meta) return info;
    // E.g. 2,000,000 sectors minus 32 reserved, 2 × 2000 FAT and 32 root sectors, at 4 per
    // cluster, give 498,984 clusters: FAT32.
    const uint64_t clusters = (total - meta) / spc;

    info.kind = clusters < kFat12Clusters   ? FileSystemKind::Fat12
                : clusters < kFat16Clusters ? FileSystemKind::Fat16
                                            : FileSystemKind::Fat32;
    info.bytesPerSector = bps;
    info.sectorsPerCluster = spc;
    info.totalSectors = total;
    info.hiddenSectors = Le32(s + 28);
    info.serialNumber = Le32(s + (info.kind == FileSystemKind::Fat32 ? 67 : 39));
    return info;
}

}  // namespace

BootSectorInfo ParseBootSector(std::span<const uint8_t> sector) {
    if (sector.size() < kSectorMin) return {};
    const uint8_t* s = sector.data();
    if (std::memcmp(s + 3, "NTFS    ", 8) == 0) return ParseNtfs(s);
    if (std::memcmp(s + 3, "EXFAT   ", 8) == 0) return ParseExFat(s);
    // FAT has no name of its own to test, so the 55AA end mark must hold before ParseFat checks
    // for the jump.
    if (s[510] != 0x55 || s[511] != 0xAA) return {};
    return ParseFat(s);
}

std::string FileSystemName(FileSystemKind kind) {
    switch (kind) {
        case FileSystemKind::Fat12: return "FAT12";
        case FileSystemKind::Fat16: return "FAT16";
        case FileSystemKind::Fat32: return "FAT32";
        case FileSystemKind::Ntfs: return "NTFS";
        case FileSystemKind::ExFat: return "exFAT";
        case FileSystemKind::Other: break;
    }
    return {};
}

}  // namespace care::platform
