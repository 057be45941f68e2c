// The free-space map against the floor of reading what it reads: the NTFS
// map of a 64 GiB volume against a raw sequential read of its $Bitmap (into
// one chunk buffer, and kept whole as the map keeps it), and the FAT32 map of
// a 32 GiB volume (half its clusters in use) against a raw read of its first
// FAT, all through the same reader in the same chunks, pinned to one CPU,
// interleaved and repeated. Prints min and median ratios; the goal is at
// most 1.25x.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "agent/volume/free_space_scan.h"
#include "agent/volume/ntfs_records.h"
#include "agent/volume/volume_reader.h"
#include "common/result_codes.h"

namespace fs = std::filesystem;
using care::host::CFreeSpaceScan;
using care::host::ImageVolumeReader;

namespace {

constexpr int kSamples = 21;
constexpr int kNtfsRuns = 40;
constexpr int kFatRuns = 2;

// One sample: runs in a row (about 10 ms), so one scheduler hiccup weighs
// less; reported per run.
double Seconds(const std::function<void()>& f, int runs) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
}

bool Run(const std::vector<std::string>& argv) {
    std::string cmd;
    for (const auto& a : argv) cmd += "'" + a + "' ";
    cmd += ">/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

CFreeSpaceScan MakeScan(int32_t fsType, uint64_t sectors) {
    CFreeSpaceScan scan;
    scan.partition.volume.fileSystem = fsType;
    scan.partition.volume.sectorCount = sectors;
    scan.partition.volume.bytesPerSector = 512;
    return scan;
}

// Where the $Bitmap's bytes lie: (volume offset, bytes) per run, found the
// same way the map finds them.
std::vector<std::pair<uint64_t, uint64_t>> BitmapExtents(ImageVolumeReader& r, uint64_t wanted) {
    std::vector<uint8_t> boot(512);
    r.ReadBytes(0, boot);
    uint64_t mftLcn;
    std::memcpy(&mftLcn, &boot[48], 8);
    const uint64_t cluster = static_cast<uint64_t>(boot[11] | boot[12] << 8) * boot[13];
    std::vector<uint8_t> rec(1024);
    r.ReadBytes(mftLcn * cluster + 6 * 1024, rec);
    care::host::ApplyRecordFixup(rec);
    const auto attr = care::host::FindAttribute(rec, 0x80);
    const auto runs = care::host::DecodeRunList(attr->runList);
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const auto& run : *runs) {
        const uint64_t bytes = std::min(run.clusters * cluster, wanted);
        out.push_back({run.lcn * cluster, (bytes + 511) / 512 * 512});
        wanted -= bytes;
        if (wanted == 0) break;
    }
    return out;
}

void Report(const char* name, std::vector<double> map, std::vector<double> raw) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < map.size(); ++i) ratios.push_back(map[i] / raw[i]);
    std::sort(ratios.begin(), ratios.end());
    std::sort(map.begin(), map.end());
    std::sort(raw.begin(), raw.end());
    std::printf("%-28s map %8.3f ms  raw %8.3f ms (medians)  ratio min %.3f  median %.3f  max %.3f  (goal <= 1.25)\n",
                name, map[map.size() / 2] * 1e3, raw[raw.size() / 2] * 1e3, ratios.front(), ratios[ratios.size() / 2],
                ratios.back());
}

// Resident and peak resident memory of this process, KiB.
long StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// Starts counting the peak afresh (the kernel's VmHWM reset).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main() {
    care::bench::PrintLoadAverage("at start");
    // Both sides on one CPU.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);

    char tmpl[] = "/tmp/freespacemap.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;

    // NTFS, 64 GiB, 4 KiB clusters: a 2 MiB $Bitmap.
    const fs::path ntfs = dir / "ntfs.img";
    const uint64_t ntfsBytes = 64ull << 30;
    std::ofstream(ntfs).close();
    fs::resize_file(ntfs, ntfsBytes);
    if (!Run({"mkntfs", "-F", "-f", "-Q", "-q", ntfs.string()})) {
        std::fprintf(stderr, "mkntfs failed\n");
        return 1;
    }
    // FAT32, 32 GiB, 4 KiB clusters: a 32 MiB FAT, half of it marked in use.
    const fs::path fat = dir / "fat32.img";
    const uint64_t fatBytes = 32ull << 30;
    std::ofstream(fat).close();
    fs::resize_file(fat, fatBytes);
    if (!Run({"mkfs.fat", "-F", "32", "-s", "8", fat.string()})) {
        std::fprintf(stderr, "mkfs.fat failed\n");
        return 1;
    }
    uint32_t fatStart = 0, fatSectors = 0;
    {
        std::fstream f(fat, std::ios::binary | std::ios::in | std::ios::out);
        uint8_t boot[512];
        f.read(reinterpret_cast<char*>(boot), sizeof boot);
        fatStart = boot[14] | boot[15] << 8;
        std::memcpy(&fatSectors, boot + 36, 4);
        std::vector<uint32_t> entries(fatSectors * 128ull);
        for (std::size_t i = 2; i < entries.size(); ++i) entries[i] = (i / 1000) % 2 ? 0 : static_cast<uint32_t>(i + 1);
        f.seekp(fatStart * 512ll);
        f.write(reinterpret_cast<const char*>(entries.data()), static_cast<std::streamsize>(entries.size() * 4));
    }

    auto ntfsReader = ImageVolumeReader::Open(ntfs, 0);
    auto fatReader = ImageVolumeReader::Open(fat, 0);
    const uint64_t clusters = ntfsBytes / 4096;
    const auto extents = BitmapExtents(*ntfsReader, clusters / 8);
    std::vector<uint8_t> chunk(16 * 1024), fatChunk(126 * 512);

    // One record per volume, run again and again, as the service keeps them.
    CFreeSpaceScan ntfsScan = MakeScan(care::kFsNtfs, ntfsBytes / 512);
    CFreeSpaceScan fatScan = MakeScan(care::kFsFat32, fatBytes / 512);
    auto ntfsMap = [&] {
        if (ntfsScan.Run(*ntfsReader, nullptr, nullptr) != care::result::kServiceOk) std::abort();
    };
    auto ntfsRaw = [&] {
        for (const auto& [offset, bytes] : extents)
            for (uint64_t done = 0; done < bytes; done += chunk.size())
                ntfsReader->ReadBytes(offset + done, std::span(chunk.data(), std::min<uint64_t>(chunk.size(), bytes - done)));
    };
    std::vector<uint8_t> kept(clusters / 8);
    auto ntfsKept = [&] {
        uint64_t at = 0;
        for (const auto& [offset, bytes] : extents)
            for (uint64_t done = 0; done < bytes && at < kept.size(); done += chunk.size()) {
                const uint64_t n = std::min<uint64_t>({chunk.size(), bytes - done, kept.size() - at});
                ntfsReader->ReadBytes(offset + done, std::span(kept.data() + at, n));
                at += n;
            }
    };
    auto fatMap = [&] {
        if (!care::Succeeded(fatScan.Run(*fatReader, nullptr, nullptr))) std::abort();
    };
    auto fatRaw = [&] {
        for (uint64_t done = 0; done < fatSectors; done += 126) {
            const uint64_t n = std::min<uint64_t>(126, fatSectors - done);
            fatReader->ReadSectors(fatStart + done, std::span(fatChunk.data(), n * 512));
        }
    };

    // Warm the page cache, then interleave.
    ntfsRaw();
    ntfsKept();
    ntfsMap();
    fatRaw();
    fatMap();
    // The records were scanned once above: their maps are in place.
    ResetPeak();
    const long rssBefore = StatusKiB("VmRSS:");
    std::vector<double> nm, nr, nk, fm, fr;
    for (int i = 0; i < kSamples; ++i) {
        if (i % 2) {
            nr.push_back(Seconds(ntfsRaw, kNtfsRuns));
            nk.push_back(Seconds(ntfsKept, kNtfsRuns));
            nm.push_back(Seconds(ntfsMap, kNtfsRuns));
            fr.push_back(Seconds(fatRaw, kFatRuns));
            fm.push_back(Seconds(fatMap, kFatRuns));
        } else {
            nm.push_back(Seconds(ntfsMap, kNtfsRuns));
            nk.push_back(Seconds(ntfsKept, kNtfsRuns));
            nr.push_back(Seconds(ntfsRaw, kNtfsRuns));
            fm.push_back(Seconds(fatMap, kFatRuns));
            fr.push_back(Seconds(fatRaw, kFatRuns));
        }
    }
    Report("NTFS 64 GiB $Bitmap", nm, nr);
    Report("NTFS, $Bitmap bytes kept", nm, nk);
    Report("FAT32 32 GiB FAT", fm, fr);
    std::printf("memory: peak %ld KiB above the start while mapping (maps kept in place: NTFS %llu KiB, FAT32 %llu "
                "KiB; read buffers of one chunk)\n",
                StatusKiB("VmHWM:") - rssBefore, static_cast<unsigned long long>(clusters / 8 / 1024),
                static_cast<unsigned long long>(fatBytes / 4096 / 8 / 1024));
    std::error_code ec;
    fs::remove_all(dir, ec);
    care::bench::PrintLoadAverage("at end");
    return 0;
}
