// The TRIM job's sending run against the floor of discarding the same
// ranges: DATA SET MANAGEMENT through the virtual SSD (which punches the
// ranges out of its image) against BLKDISCARD of each range on a loop device
// over the same image. The image is made whole again between samples (not
// timed), the two sides are interleaved, pinned to one CPU and repeated.
// The job's side includes its end. Printed: min, median and max ratios with
// the shipped tuning (20 ms before every command, which dominates) and with
// no pause; the goal is at most 1.2x.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/jobs/trim/trim_job.h"
#include "bench_support.h"

namespace fs = std::filesystem;
using care::host::_TRIM_FILE_EXTENT;

namespace {

constexpr uint64_t kImageBytes = 512ull << 20;
constexpr int kSamples = 9;

template <class F>
double Seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool Refill(const fs::path& image) {
    const int fd = ::open(image.c_str(), O_RDWR);
    const bool ok = fd >= 0 && ::fallocate(fd, 0, 0, static_cast<off_t>(kImageBytes)) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

std::string Attach(const fs::path& image) {
    FILE* p = ::popen(("losetup -f --show '" + image.string() + "' 2>/dev/null").c_str(), "r");
    if (!p) return {};
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    ::pclose(p);
    std::string dev = got ? line : "";
    while (!dev.empty() && (dev.back() == '\n')) dev.pop_back();
    return dev;
}

}  // namespace

int main() {
    if (::geteuid() != 0) return care::bench::Skipped("trim_send", "needs root for loop devices");
    care::bench::PrivateRoot root;
    if (!root.ok()) return 1;
    care::bench::PinTo({0});
    care::bench::PrintLoadAverage("at start");
    const fs::path dir = std::getenv("CARE_ROOT");
    const fs::path image = dir / "ssd.img";
    std::ofstream(image).close();
    fs::resize_file(image, kImageBytes);
    std::ofstream(dir / "vdrives.ini") << "[VirtualDrives]\nRealDrives=0\n\n[Drive0]\nFlavour=SataSsd\n"
                                          "Model=SSDCare Demo SATA SSD 256GB\nSerial=BENCH0001\nImage="
                                       << image.string() << "\nCapacityBytes=" << kImageBytes << "\n";
    // Every other 64 KiB: 4096 ranges of 128 sectors, 8 commands.
    std::vector<_TRIM_FILE_EXTENT> ranges;
    for (uint64_t lba = 0; lba + 128 <= kImageBytes / 512; lba += 256) ranges.push_back({lba, 128});

    const std::string loop = Attach(image);
    if (loop.empty()) return care::bench::Skipped("trim_send", "needs a loop device");
    care::_DEVICE_PARTITION volume{};
    volume.deviceNumber = 0;
    volume.volume.letterIndex = 2;
    volume.volume.bytesPerSector = 512;
    volume.identify[338] = 1;

    for (uint32_t interval : {20u, 0u}) {
        std::vector<double> ratios;
        for (int s = 0; s < kSamples; ++s) {
            auto job = std::make_unique<care::host::CTrimJob>();
            job->tuning.interval = interval;
            job->ranges = ranges;
            Refill(image);
            // The sending and the job's end (its filler let go, the job gone).
            const double dsm = Seconds([&] {
                if (job->SendDsmTrim(volume) != 1000) std::puts("trim_send: sending failed");
                job->DeleteTrimFiller();
                job.reset();
            });
            Refill(image);
            const int fd = ::open(loop.c_str(), O_RDWR);
            const double discard = Seconds([&] {
                for (const auto& r : ranges) {
                    uint64_t span[2] = {r.startLba * 512, r.sectorCount * 512};
                    ::ioctl(fd, BLKDISCARD, span);
                }
            });
            ::close(fd);
            ratios.push_back(dsm / discard);
        }
        char label[160];
        std::snprintf(label, sizeof label, "TRIM job sending %zu ranges and ending, %s / BLKDISCARD", ranges.size(),
                      interval ? "with the shipped 20 ms pause before every command" : "with no pause");
        care::bench::PrintSpread(label, ratios, "x");
    }
    care::bench::PrintLoadAverage("at end");
    std::system(("losetup -d '" + loop + "'").c_str());
    return 0;
}
