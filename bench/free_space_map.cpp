// The free-space map as the service builds it, against the floor of reading
// the same bytes. One virtual SSD holds a 64 GiB NTFS partition (mounted
// through ntfs-3g, so it has a letter) and a 32 GiB FAT32 partition with half
// its clusters in use.
// - NTFS, the service's path: open the volume by its letter on a drive
//   accessor, flush it, and read its $Bitmap from the virtual drive
//   (CFreeSpaceScan::Run); the floor: pread of the same $Bitmap bytes of
//   the drive's image in the same 16 KiB chunks into a map-sized buffer.
// - FAT32 (this kernel mounts no FAT, so the volume has no letter): the disk
//   opened by number on a drive accessor and the FAT read by SCSI READ
//   through the virtual drive, 126 sectors at a time; the floor: pread of
//   the same sectors of the image in the same chunks.
// Both sides run pinned to the same CPU, interleaved and repeated; prints the
// load average and min, median and max of the ratios (goal: at most 1.25).
// Needs root (loop device, FUSE).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "agent/volume/free_space_scan.h"
#include "agent/volume/ntfs_records.h"
#include "agent/volume/volume_reader.h"
#include "bench/bench_ntfs_drive.h"
#include "common/result_codes.h"

namespace fs = std::filesystem;
using care::host::CFreeSpaceScan;

namespace {

constexpr int kSamples = 15;
constexpr int kNtfsRuns = 10;
constexpr int kFatRuns = 2;
constexpr uint64_t kNtfsStart = 2048, kNtfsSectors = (64ull << 30) / 512;
constexpr uint64_t kFatStart = kNtfsStart + kNtfsSectors, kFatSectors = (32ull << 30) / 512;
constexpr uint64_t kDiskBytes = (kFatStart + kFatSectors) * 512 + (1 << 20);
constexpr std::size_t kNtfsChunk = 16 * 1024;
constexpr uint64_t kFatChunkSectors = 126;

// One sample: runs in a row, so one scheduler hiccup weighs less; reported
// per run.
double Seconds(const std::function<void()>& f, int runs) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
}

void ReadAll(int fd, uint64_t offset, std::span<uint8_t> out) {
    if (pread(fd, out.data(), out.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(out.size()))
        std::abort();
}

// Where the $Bitmap's bytes lie in the image: (image offset, bytes) per run,
// found the way the map finds them.
std::vector<std::pair<uint64_t, uint64_t>> BitmapExtents(const fs::path& image, uint64_t wanted) {
    const uint64_t volume = kNtfsStart * 512;
    auto r = care::host::ImageVolumeReader::Open(image, volume);
    std::vector<uint8_t> boot(512);
    r->ReadBytes(0, boot);
    const auto g = care::host::ReadNtfsGeometry(boot.data(), 512);
    std::vector<uint8_t> rec(g->recordBytes);
    r->ReadBytes(g->mftOffset + 6 * g->recordBytes, rec);
    care::host::ApplyRecordFixup(rec);
    const auto runs = care::host::DecodeRunList(care::host::FindAttribute(rec, 0x80)->runList);
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const auto& run : *runs) {
        const uint64_t bytes = std::min(run.clusters * g->clusterBytes, wanted);
        out.push_back({volume + run.lcn * g->clusterBytes, bytes});
        wanted -= bytes;
        if (wanted == 0) break;
    }
    return out;
}

// A FAT32 file system on the partition, half its clusters marked in use
// (runs of 1000 used and 1000 free); the FAT's first sector and length.
bool MakeFat(const fs::path& image, uint32_t& fatStart, uint32_t& fatSectors) {
    {
        care::test::LoopDevice loop(image, kFatStart * 512, kFatSectors * 512);
        if (!loop.ok() || care::test::RunTool({"mkfs.fat", "-F", "32", "-s", "8", loop.path().string()}, false).status != 0)
            return false;
    }
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    uint8_t boot[512];
    f.seekg(static_cast<std::streamoff>(kFatStart * 512));
    f.read(reinterpret_cast<char*>(boot), sizeof boot);
    fatStart = static_cast<uint32_t>(kFatStart) + (boot[14] | boot[15] << 8);
    std::memcpy(&fatSectors, boot + 36, 4);
    std::vector<uint32_t> entries(fatSectors * 128ull);
    for (std::size_t i = 2; i < entries.size(); ++i) entries[i] = (i / 1000) % 2 ? 0 : static_cast<uint32_t>(i + 1);
    f.seekp(static_cast<std::streamoff>(fatStart) * 512);
    f.write(reinterpret_cast<const char*>(entries.data()), static_cast<std::streamsize>(entries.size() * 4));
    return static_cast<bool>(f);
}

std::vector<double> Ms(std::vector<double> seconds) {
    for (double& s : seconds) s *= 1e3;
    return seconds;
}

// `opening`: the part of the service's path before its first read (open,
// flush), measured on its own.
void Report(const char* name, const std::vector<double>& service, const std::vector<double>& raw,
            const std::vector<double>& opening) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < service.size(); ++i) ratios.push_back(service[i] / raw[i]);
    std::printf("%s, %zu samples\n", name, ratios.size());
    care::bench::PrintSpread("  service path (ms)", Ms(service), "");
    care::bench::PrintSpread("    of which opening (ms)", Ms(opening), "");
    care::bench::PrintSpread("  pread of the same bytes (ms)", Ms(raw), "");
    care::bench::PrintSpread("  ratio service / pread (goal <= 1.25)", ratios, "x");
}

}  // namespace

int main() {
    if (const auto skipped = care::bench::SkippedWithoutMounts("free_space_map")) return *skipped;
    care::bench::PrintLoadAverage("at start");
    // Both sides on the same CPU (ntfs-3g, which the reads never pass
    // through, too).
    care::bench::PinToCurrentCpu();
    care::bench::NtfsBenchDrive drive;
    if (!drive.Make(kDiskBytes, {{kNtfsStart, kNtfsSectors, "7", false}, {kFatStart, kFatSectors, "c", false}}))
        return 1;
    const fs::path image = drive.volumes.image(0);
    uint32_t fatStart = 0, fatSectors = 0;
    if (!MakeFat(image, fatStart, fatSectors)) {
        std::fprintf(stderr, "mkfs.fat failed\n");
        return 1;
    }
    const care::_DEVICE_PARTITION& ntfs = drive.volume;
    // The FAT32 partition as the service would describe it.
    alignas(8) care::_DEVICE_PARTITION fat = ntfs;
    fat.volume.fileSystem = care::kFsFat32;
    fat.volume.firstSector = kFatStart;
    fat.volume.sectorCount = kFatSectors;

    const int img = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (img < 0) return 1;
    const uint64_t clusters = kNtfsSectors * 512 / drive.mounted.clusterBytes;
    const auto extents = BitmapExtents(image, (clusters + 7) / 8);

    // One record per volume, run again and again, as the service keeps them.
    CFreeSpaceScan ntfsScan, fatScan;
    ntfsScan.partition = ntfs;
    fatScan.partition = fat;
    auto ntfsOpening = [&] {
        care::CDriveAccess access;
        if (access.driveHandle.Open(false, ntfs.volume.letterIndex) != 0) std::abort();
        access.driveHandle.Device()->FlushVolumeBuffers();
    };
    auto ntfsService = [&] {
        if (ntfsScan.Run(nullptr, nullptr) != care::result::kServiceOk) std::abort();
    };
    std::vector<uint8_t> kept((clusters + 7) / 8 + kNtfsChunk);
    auto ntfsRaw = [&] {
        uint64_t at = 0;
        for (const auto& [offset, bytes] : extents)
            for (uint64_t done = 0; done < bytes; done += kNtfsChunk) {
                // Whole sectors, as the map reads them.
                const uint64_t n = (std::min<uint64_t>(kNtfsChunk, bytes - done) + 511) / 512 * 512;
                ReadAll(img, offset + done, std::span(kept.data() + at, n));
                at += n;
            }
    };
    auto fatOpening = [&] {
        care::CDriveAccess access;
        if (access.driveHandle.Open(true, fat.deviceNumber) != 0) std::abort();
    };
    auto fatService = [&] {
        care::CDriveAccess access;
        if (access.driveHandle.Open(true, fat.deviceNumber) != 0) std::abort();
        care::host::DeviceVolumeReader reader(access);
        if (!care::Succeeded(fatScan.Run(reader, nullptr, nullptr))) std::abort();
    };
    std::vector<uint8_t> chunk(kFatChunkSectors * 512);
    auto fatRaw = [&] {
        for (uint64_t done = 0; done < fatSectors; done += kFatChunkSectors) {
            const uint64_t n = std::min<uint64_t>(kFatChunkSectors, fatSectors - done);
            ReadAll(img, (fatStart + done) * 512, std::span(chunk.data(), n * 512));
        }
    };

    // Warm the page cache (and the records' maps), then interleave.
    ntfsRaw();
    ntfsService();
    fatRaw();
    fatService();
    std::vector<double> ns, nr, no, fs_, fr, fo;
    for (int i = 0; i < kSamples; ++i) {
        if (i % 2) {
            nr.push_back(Seconds(ntfsRaw, kNtfsRuns));
            ns.push_back(Seconds(ntfsService, kNtfsRuns));
            fr.push_back(Seconds(fatRaw, kFatRuns));
            fs_.push_back(Seconds(fatService, kFatRuns));
            no.push_back(Seconds(ntfsOpening, kNtfsRuns));
            fo.push_back(Seconds(fatOpening, kNtfsRuns));
        } else {
            no.push_back(Seconds(ntfsOpening, kNtfsRuns));
            fo.push_back(Seconds(fatOpening, kNtfsRuns));
            ns.push_back(Seconds(ntfsService, kNtfsRuns));
            nr.push_back(Seconds(ntfsRaw, kNtfsRuns));
            fs_.push_back(Seconds(fatService, kFatRuns));
            fr.push_back(Seconds(fatRaw, kFatRuns));
        }
    }
    close(img);
    Report("NTFS 64 GiB, $Bitmap: open by letter, flush, read from the virtual drive", ns, nr, no);
    Report("FAT32 32 GiB, FAT: open the disk, SCSI READ through the virtual drive", fs_, fr, fo);
    care::bench::PrintLoadAverage("at end");
    return 0;
}
