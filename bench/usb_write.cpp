// Writing a 256 MiB image onto a virtual USB stick through the service
// (open and lock, 64-sector writes, close) against dd of the same image to
// the same stick image, in the same 32 KiB writes and with a flush at the
// end on both sides. Both run pinned to the same CPUs, interleaved and
// repeated; prints min and median of the throughput ratio service / dd.
// A third writer is the floor of this design: a process that reads the
// image and hands each 32 KiB through shared memory to a second process
// that writes it, one round trip per write, both spinning for the other and
// nothing else (no request record, no drive command, no checks). The goal
// is the service within 10 % of that floor. dd with 4 MiB writes runs
// beside them for reference (what the medium takes without a system call
// per 32 KiB).
// The stick image is written once before the samples, so that every writer
// overwrites allocated blocks. Needs root (loop device, mount): the stick's
// volume must be mounted for the service to offer it.
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/usb_media_records.h"
#include "bench_support.h"
#include "link/carelink.h"
#include "platform/objects/shared_copy.h"
#include "platform/objects/spin_wait.h"
#include "support/volume_images.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kImageBytes = 256ull << 20;
constexpr uint64_t kStickBytes = kImageBytes + (64ull << 20);
constexpr uint64_t kPartitionSector = (kImageBytes >> 9) + 2048;   // past what the image covers
constexpr uint64_t kPartitionSectors = 16384;
constexpr uint16_t kChunkSectors = 64;
constexpr int kSamples = 7;

// Runs a program (no shell) and waits; true when it exits 0.
bool Run(const std::vector<std::string>& argv) { return care::test::RunTool(argv, false).status == 0; }

using care::bench::TimedStep;

// The MBR of the stick: one Linux partition past the image's reach.
std::vector<uint8_t> MasterBootRecord() {
    std::vector<uint8_t> mbr(512);
    uint8_t* e = mbr.data() + 446;
    e[4] = 0x83;
    const auto put32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(e + 8, static_cast<uint32_t>(kPartitionSector));
    put32(e + 12, static_cast<uint32_t>(kPartitionSectors));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    return mbr;
}

// Requests 10, 11, 12 (the image read from its file as the media page does)
// and 13.
bool WriteThroughService(const fs::path& source) {
    care::_USB_DRIVE_LIST list{};
    if (SSDSVCGetUSBInfo(&list) != 6000 || list.count != 1) return false;
    char16_t path[care::kUsbPathChars];   // out of the packed record
    std::memcpy(path, list.entries[0].devicePath, sizeof path);
    if (SSDSVCOpenUSB(path, static_cast<int>(list.entries[0].letterMask)) != 0) return false;
    const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> chunk(kChunkSectors * 512);
    bool ok = fd >= 0;
    for (uint32_t lba = 0; ok && lba < (kImageBytes >> 9); lba += kChunkSectors)
        ok = pread(fd, chunk.data(), chunk.size(), off_t{lba} * 512) == static_cast<ssize_t>(chunk.size()) &&
             SSDSVCWriteUSB(lba, kChunkSectors, chunk.data()) == 0;
    if (fd >= 0) close(fd);
    return SSDSVCCloseUSB() == 6000 && ok;
}

// Spins until `done`, giving the CPU away now and then in case the other
// side shares it.
template <class Done>
void SpinUntil(Done&& done) {
    for (int i = 1; !done(); ++i) {
        care::platform::CpuRelax();
        if (i % 4096 == 0) sched_yield();
    }
}

// The floor: the image read here and copied into shared memory, written to
// the stick by a child process, one 32 KiB round trip at a time; flushed at
// the end like the others.
bool WriteThroughHandOff(const fs::path& source, const fs::path& stick) {
    constexpr std::size_t kChunk = kChunkSectors * 512;
    struct Shared {
        alignas(64) std::atomic<uint64_t> sent;
        alignas(64) std::atomic<uint64_t> written;
        alignas(64) std::byte data[kChunk];
    };
    void* map = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return false;
    auto* shared = new (map) Shared{};
    constexpr uint64_t kStop = ~uint64_t{0};
    const pid_t writer = fork();
    if (writer == 0) {
        const int out = open(stick.c_str(), O_WRONLY | O_CLOEXEC);
        bool ok = out >= 0;
        for (uint64_t seen = 0;;) {
            SpinUntil([&] { return shared->sent.load(std::memory_order_acquire) != seen; });
            seen = shared->sent.load(std::memory_order_acquire);
            if (seen == kStop) break;
            ok = ok && pwrite(out, shared->data, kChunk, off_t((seen - 1) * kChunk)) == off_t{kChunk};
            shared->written.store(seen, std::memory_order_release);
        }
        ok = ok && fdatasync(out) == 0;
        _exit(ok ? 0 : 1);
    }
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::byte> chunk(kChunk);
    bool ok = in >= 0 && writer > 0;
    for (uint64_t n = 1; ok && (n - 1) * kChunk < kImageBytes; ++n) {
        ok = pread(in, chunk.data(), kChunk, off_t((n - 1) * kChunk)) == off_t{kChunk};
        care::platform::CopyIntoShared(shared->data, chunk.data(), kChunk);
        shared->sent.store(n, std::memory_order_release);
        SpinUntil([&] { return shared->written.load(std::memory_order_acquire) == n; });
    }
    if (in >= 0) close(in);
    shared->sent.store(kStop, std::memory_order_release);
    int status = 1;
    if (writer > 0) waitpid(writer, &status, 0);
    munmap(map, sizeof(Shared));
    return ok && status == 0;
}

struct Samples {
    std::vector<double> ratios, floorRatios, bigRatios, serviceRates, ddRates, floorRates, bigDdRates;
};

// dd of the image onto the stick with `blockSize` writes, flushed at the end.
bool WriteWithDd(const fs::path& source, const fs::path& stick, const std::string& blockSize) {
    return Run({"dd", "if=" + source.string(), "of=" + stick.string(), "bs=" + blockSize, "conv=notrunc,fsync",
                "status=none"});
}

// The stick image and the source image in `folder`, the stick's volume on a
// loop device, and the three writers interleaved. False when a step failed.
bool Measure(const fs::path& folder, Samples& samples) {
    const fs::path stick = folder / "stick.img", source = folder / "source.img", mountPoint = folder / "volume";
    // A source of random bytes that keeps the stick's partition table in
    // its first sector.
    {
        std::mt19937_64 gen(7);
        std::vector<uint64_t> block((1 << 20) / 8);
        std::ofstream out(source, std::ios::binary);
        for (uint64_t done = 0; done < kImageBytes; done += 1 << 20) {
            for (auto& w : block) w = gen();
            if (done == 0) std::memcpy(block.data(), MasterBootRecord().data(), 512);
            out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
        }
        std::ofstream(stick, std::ios::binary).write(reinterpret_cast<const char*>(MasterBootRecord().data()), 512);
        fs::resize_file(stick, kStickBytes);
    }
    std::ofstream(fs::path(getenv("CARE_ROOT")) / "vdrives.ini")
        << "[VirtualDrives]\nRealDrives=0\n\n[Drive0]\nFlavour=UsbStick\nModel=Care Flash Stick\nSerial=BENCH0\nImage="
        << stick.string() << "\nCapacityBytes=" << kStickBytes << "\n";
    const std::string offset = std::to_string(kPartitionSector * 512), size = std::to_string(kPartitionSectors * 512);
    std::string loop =
        care::test::RunTool({"losetup", "--find", "--show", "--offset", offset, "--sizelimit", size, stick.string()}).out;
    loop = loop.substr(0, loop.find('\n'));
    fs::create_directories(mountPoint);
    // Not measured: the first writer of a sparse image also allocates it.
    bool ok = loop.starts_with("/dev/loop") && WriteWithDd(source, stick, "4M") &&
              Run({"mkfs.ext4", "-q", "-F", loop});
    if (ok) {
        care::bench::Agent agent;
        for (int s = 0; s < kSamples && ok; ++s) {
            // The service offers the stick only while its volume is mounted.
            ok = Run({"mount", "-t", "ext4", loop, mountPoint.string()});
            // The three writers take turns at going first.
            double t[4] = {};
            const std::function<bool()> writers[4] = {[&] { return WriteThroughService(source); },
                                                      [&] { return WriteWithDd(source, stick, "32K"); },
                                                      [&] { return WriteWithDd(source, stick, "4M"); },
                                                      [&] { return WriteThroughHandOff(source, stick); }};
            for (int k = 0; k < 4; ++k) {
                const int w = (s + k) % 4;
                t[w] = TimedStep(writers[w], ok);
            }
            samples.ratios.push_back(t[1] / t[0]);   // throughput of the service over dd's
            samples.floorRatios.push_back(t[3] / t[0]);   // ... over the floor's
            samples.bigRatios.push_back(t[2] / t[0]);
            samples.floorRates.push_back(256 / t[3]);
            samples.serviceRates.push_back(256 / t[0]);
            samples.ddRates.push_back(256 / t[1]);
            samples.bigDdRates.push_back(256 / t[2]);
        }
    }
    Run({"umount", mountPoint.string()});
    if (loop.starts_with("/dev/loop")) Run({"losetup", "--detach", loop});
    std::error_code ec;
    for (const auto& f : {stick, source, mountPoint}) fs::remove(f, ec);
    return ok;
}

}  // namespace

int main() {
    if (geteuid() != 0) return care::bench::Skipped("usb_write", "needs root for a loop device and a mount");
    care::bench::PrintLoadAverage("at start");
    care::bench::PrivateRoot root;
    if (!root.ok()) return 1;
    care::bench::PinTo({0, 1});   // the service started below inherits it

    // Two places for the stick's image: memory (tmpfs), where the cost of
    // each request shows most, and the disk, nearer a real stick's speed.
    char diskDir[] = "/var/tmp/careusb.XXXXXX";
    if (!mkdtemp(diskDir)) return 1;
    const std::pair<const char*, fs::path> targets[] = {{"tmpfs", getenv("CARE_ROOT")}, {"disk", diskDir}};
    int rc = 0;
    for (const auto& [name, folder] : targets) {
        Samples samples;
        if (!Measure(folder, samples)) {
            std::printf("usb_write: %s: a run failed\n", name);
            rc = 1;
            continue;
        }
        const auto spread = [](const std::vector<double>& v) {
            return std::array{care::bench::Percentile(v, 0.0), care::bench::Percentile(v, 0.5),
                              care::bench::Percentile(v, 1.0)};
        };
        const auto [lo, mid, hi] = spread(samples.ratios);
        const auto [flo, fmid, fhi] = spread(samples.floorRatios);
        std::vector<double> floorOverDd;
        for (std::size_t i = 0; i < samples.ratios.size(); ++i)
            floorOverDd.push_back(samples.ratios[i] / samples.floorRatios[i]);
        const auto [dlo, dmid, dhi] = spread(floorOverDd);
        std::printf("usb_write: %s: 256 MiB image, %d samples, 32 KiB writes, flushed; throughput ratios min/median/max:\n"
                    "  requests 11-13 / hand-off floor: %.3f %.3f %.3f (goal >= 0.9)\n"
                    "  requests 11-13 / dd:             %.3f %.3f %.3f\n"
                    "  hand-off floor / dd:             %.3f %.3f %.3f\n"
                    "  median MiB/s: requests %.0f, floor %.0f, dd %.0f\n",
                    name, kSamples, flo, fmid, fhi, lo, mid, hi, dlo, dmid, dhi,
                    care::bench::Percentile(samples.serviceRates, 0.5), care::bench::Percentile(samples.floorRates, 0.5),
                    care::bench::Percentile(samples.ddRates, 0.5));
        std::printf("usb_write: %s: for reference, requests 11-13 / dd with 4 MiB writes: min %.3f median %.3f max %.3f; "
                    "median MiB/s dd 4 MiB %.0f\n",
                    name, care::bench::Percentile(samples.bigRatios, 0.0),
                    care::bench::Percentile(samples.bigRatios, 0.5), care::bench::Percentile(samples.bigRatios, 1.0), care::bench::Percentile(samples.bigDdRates, 0.5));
    }
    std::error_code ec;
    fs::remove_all(diskDir, ec);
    care::bench::PrintLoadAverage("at end");
    return rc;
}
