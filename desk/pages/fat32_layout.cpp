#include "desk/pages/fat32_layout.h"

#include <cstring>
#include <vector>

namespace care::desk {

namespace {

constexpr uint64_t kMiB = 1024 * 1024 / 512;   // sectors
constexpr uint64_t kGiB = 1024 * kMiB;
constexpr uint32_t kDataSectorsZeroed = 256;
constexpr char kLabel[] = "FAT32      ";   // 11 bytes; the boot sector says the same

template <class T>
void Put(Sector& s, std::size_t at, T v) {
    std::memcpy(&s[at], &v, sizeof v);
}

bool Succeeded(int result) { return result % 100 == 0; }

}  // namespace

uint32_t GetFat32SectorsPerCluster(uint64_t sectors) {
    if (sectors <= 64 * kMiB) return 1;
    if (sectors <= 128 * kMiB) return 2;
    if (sectors <= 256 * kMiB) return 4;
    if (sectors <= 8 * kGiB) return 8;
    if (sectors <= 16 * kGiB) return 16;
    return 32;
}

namespace {

// The layout for one cluster size: F from the formula, grown by a sector
// while the FAT cannot hold an entry for every cluster (the formula leaves
// it one entry short for some sizes).
Fat32Geometry Layout(uint32_t sectors, uint32_t sectorsPerCluster) {
    Fat32Geometry g;
    g.totalSectors = sectors;
    g.sectorsPerCluster = sectorsPerCluster;
    const uint64_t c = sectorsPerCluster;
    auto clusters = [&](uint64_t fat) {
        const uint64_t used = kFat32ReservedSectors + 2 * fat;
        return used >= sectors ? 0 : (sectors - used) / c;
    };
    uint64_t f = (sectors - kFat32ReservedSectors) / (128 * c + 2) + 1;
    while (clusters(f) + 2 > f * 128) ++f;
    g.fatSectors = static_cast<uint32_t>(f);
    g.clusters = static_cast<uint32_t>(clusters(f));
    return g;
}

}  // namespace

std::optional<Fat32Geometry> PlanFat32(uint64_t sectors) {
    if (sectors > UINT32_MAX || sectors <= kFat32ReservedSectors) return std::nullopt;
    // Just above a size bound the table's cluster size leaves fewer clusters
    // than FAT32 has, and every reader would take the volume for FAT16:
    // smaller clusters then, down to one sector.
    for (uint32_t c = GetFat32SectorsPerCluster(sectors); c >= 1; c /= 2) {
        const Fat32Geometry g = Layout(static_cast<uint32_t>(sectors), c);
        if (g.clusters >= kFat32MinClusters) return g;
    }
    return std::nullopt;
}

Sector Fat32BootSector(const Fat32Geometry& g, uint32_t serial) {
    Sector s{};
    const uint8_t jump[] = {0xEB, 0x58, 0x90};
    std::memcpy(&s[0], jump, 3);
    std::memcpy(&s[3], "ZELMARK", 7);   // and one zero byte
    Put<uint16_t>(s, 11, 512);
    s[13] = static_cast<uint8_t>(g.sectorsPerCluster);
    Put<uint16_t>(s, 14, kFat32ReservedSectors);
    s[16] = 2;
    s[21] = 0xF8;
    Put<uint16_t>(s, 24, 63);
    Put<uint16_t>(s, 26, 255);
    Put<uint32_t>(s, 32, g.totalSectors);
    Put<uint32_t>(s, 36, g.fatSectors);
    Put<uint32_t>(s, 44, 2);   // root directory cluster
    Put<uint16_t>(s, 48, 1);   // FSInfo sector
    Put<uint16_t>(s, 50, 6);   // backup boot sector
    s[66] = 0x29;
    Put<uint32_t>(s, 67, serial);
    std::memcpy(&s[71], kLabel, 11);
    std::memcpy(&s[82], "FAT32   ", 8);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

Sector Fat32FsInfoSector() {
    Sector s{};
    Put<uint32_t>(s, 0, 0x41615252);
    Put<uint32_t>(s, 484, 0x61417272);
    Put<uint32_t>(s, 488, 0xFFFFFFFF);   // free clusters unknown
    Put<uint32_t>(s, 492, 3);            // next free cluster
    Put<uint32_t>(s, 508, 0xAA550000);
    return s;
}

Sector Fat32FatHead() {
    Sector s{};
    Put<uint32_t>(s, 0, 0x0FFFFFF8);
    Put<uint32_t>(s, 4, 0xFFFFFFFF);
    Put<uint32_t>(s, 8, 0x0FFFFFFF);   // the root directory: one cluster, end of chain
    return s;
}

Sector Fat32LabelSector(const FatStamp& w) {
    Sector s{};
    std::memcpy(&s[0], kLabel, 11);
    s[11] = 0x08;
    Put<uint16_t>(s, 22, static_cast<uint16_t>(w.hour << 11 | w.minute << 5 | w.second / 2));
    Put<uint16_t>(s, 24, static_cast<uint16_t>((w.year - 1980) << 9 | w.month << 5 | w.day));
    return s;
}

int WriteZeroSectors(const SectorSink& sink, uint32_t first, uint32_t count, const SectorProgress& progress) {
    static const std::vector<uint8_t> zeros(std::size_t{kMaxSectorsPerWrite} * 512, 0);
    int result = 0;
    for (uint32_t done = 0; done < count;) {
        const auto n = static_cast<uint16_t>(std::min<uint32_t>(kMaxSectorsPerWrite, count - done));
        result = sink(first + done, n, zeros.data());
        if (!Succeeded(result)) return result;
        done += n;
        if (progress) progress(count, done);
    }
    return result;
}

int WriteFat32Layout(const SectorSink& sink, const Fat32Geometry& g, uint32_t serial, const FatStamp& when,
                     const SectorProgress& progress) {
    const Sector boot = Fat32BootSector(g, serial);
    const Sector info = Fat32FsInfoSector();
    int result = 0;
    for (uint32_t i = 0; i < kFat32ReservedSectors; ++i) {
        if (i == 0 || i == 6) result = sink(i, 1, boot.data());
        else if (i == 1 || i == 7) result = sink(i, 1, info.data());
        else result = WriteZeroSectors(sink, i, 1);
        if (!Succeeded(result)) return result;
    }
    result = WriteZeroSectors(sink, kFat32ReservedSectors, 2 * g.fatSectors + kDataSectorsZeroed, progress);
    if (!Succeeded(result)) return result;
    const Sector head = Fat32FatHead();
    for (uint32_t at : {kFat32ReservedSectors, kFat32ReservedSectors + g.fatSectors}) {
        result = sink(at, 1, head.data());
        if (!Succeeded(result)) return result;
    }
    const Sector label = Fat32LabelSector(when);
    return sink(kFat32ReservedSectors + 2 * g.fatSectors, 1, label.data());
}

}  // namespace care::desk
