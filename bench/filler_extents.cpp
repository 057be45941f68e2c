// Listing a TRIM filler's extents as the TRIM analysis does (flush the
// volume, find the filler's MFT record through its directory, read its
// runlist from the virtual drive) against asking the mount block by block
// (FIBMAP through ntfs-3g, the listing the analysis fell back to before). A
// 256 MiB filler on a 4 GiB NTFS volume of a virtual SSD; the process and
// the ntfs-3g it mounts with are pinned to the same CPU, the two sides
// interleaved and repeated. Prints the load average and min, median and max
// of the ratios FIBMAP / record. Needs root (loop device, FUSE).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "agent/volume/volume_file_extents.h"
#include "bench/bench_ntfs_drive.h"
#include "platform/volumes/file_extents.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSamples = 7;
constexpr uint64_t kVolumeSectors = (4ull << 30) / 512;
constexpr uint64_t kFillerBytes = 256ull << 20;

double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
    if (const auto skipped = care::bench::SkippedWithoutMounts("filler_extents")) return *skipped;
    care::bench::PrintLoadAverage("at start");
    care::bench::PinToCurrentCpu();   // ntfs-3g, started below, too
    care::bench::NtfsBenchDrive drive;
    if (!drive.Make((2048 + kVolumeSectors) * 512 + (1 << 20), {{2048, kVolumeSectors, "7", false}})) return 1;
    const care::_DEVICE_PARTITION& volume = drive.volume;

    const fs::path dir = drive.mounted.mountPoint / "2026121300000000", filler = dir / "ZelSsd.dat";
    fs::create_directory(dir);
    const int fd = open(filler.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || care::platform::AllocateFileSpace(fd, kFillerBytes) != 0) return 1;

    std::vector<care::platform::FileExtent> byRecord, byMount;
    auto record = [&] {
        // A stop asked at once would cancel the mount's listing: only the
        // record can answer.
        if (care::host::ReadVolumeFileExtents(volume, fd, filler, byRecord, [] { return true; }) != 0) std::abort();
    };
    auto mount = [&] {
        if (care::platform::ReadFileExtents(fd, byMount) != 0) std::abort();
    };
    record();
    mount();
    if (byRecord.size() != byMount.size()) {
        std::fprintf(stderr, "the listings differ\n");
        return 1;
    }
    std::vector<double> r, m, ratios;
    for (int i = 0; i < kSamples; ++i) {
        double a, b;
        if (i % 2) {
            b = Seconds(mount);
            a = Seconds(record);
        } else {
            a = Seconds(record);
            b = Seconds(mount);
        }
        r.push_back(a * 1e3);
        m.push_back(b * 1e3);
        ratios.push_back(b / a);
    }
    close(fd);
    std::printf("filler of %llu MiB in %zu extents, %d samples\n", static_cast<unsigned long long>(kFillerBytes >> 20),
                byRecord.size(), kSamples);
    care::bench::PrintSpread("  from the MFT record (ms)", r, "");
    care::bench::PrintSpread("  FIBMAP through ntfs-3g (ms)", m, "");
    care::bench::PrintSpread("  ratio FIBMAP / record", ratios, "x");
    care::bench::PrintLoadAverage("at end");
    return 0;
}
