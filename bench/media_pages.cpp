// The two USB media pages against the plain tools, on the same kind of
// target (a sparse image file in one folder):
// - the capacity restore of a 4 GiB virtual stick through the page and the
//   service against mkfs.fat -F 32 of a 4 GiB image (goal: ratio <= 1.0);
// - the bootable media write of a 128 MiB image through the page against
//   the same requests 11-13 sent by a bare loop (the page must add no more
//   than 5 %), with dd (32 KiB writes, flushed) for reference.
// Pinned to the same CPUs as the service, interleaved, repeated; prints the
// load average and min, median and max of each ratio. Needs root (loop
// device and mount: the service offers a stick only while it has a volume).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/app_settings.h"
#include "desk/pages/restore_dlg.h"
#include "desk/pages/scripted_host.h"
#include "desk/pages/secure_erase_dlg.h"
#include "link/carelink.h"
#include "platform/system/runtime_dir.h"
#include "support/volume_images.h"

namespace fs = std::filesystem;

namespace {

using namespace care;
using namespace care::desk;

constexpr uint64_t kRestoreBytes = 4ull << 30;
constexpr uint64_t kImageBytes = 128ull << 20;
constexpr uint64_t kBootStickBytes = 384ull << 20;
constexpr uint64_t kPartSectors = 16384;
constexpr uint16_t kChunk = 64;
constexpr int kSamples = 9;

bool Run(const std::vector<std::string>& argv) { return care::test::RunTool(argv, false).status == 0; }

using care::bench::TimedStep;

// An MBR with one Linux partition at `start`.
std::vector<uint8_t> MasterBootRecord(uint64_t start) {
    std::vector<uint8_t> mbr(512);
    uint8_t* e = mbr.data() + 446;
    e[4] = 0x83;
    for (int i = 0; i < 4; ++i) {
        e[8 + i] = static_cast<uint8_t>(start >> (8 * i));
        e[12 + i] = static_cast<uint8_t>(kPartSectors >> (8 * i));
    }
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    return mbr;
}

bool PutSector0(const fs::path& file, const std::vector<uint8_t>& sector) {
    const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && pwrite(fd, sector.data(), 512, 0) == 512;
    if (fd >= 0) close(fd);
    return ok;
}

// A stick image of `bytes` whose ext4 volume (at `partStart`) sits on a loop
// device; the stick is listed while the volume is mounted.
struct Stick {
    fs::path image, mountPoint;
    std::string loop;
    uint64_t partStart = 0;

    bool Make(const fs::path& folder, const std::string& name, uint64_t bytes, uint64_t start) {
        image = folder / (name + ".img");
        mountPoint = folder / (name + ".mnt");
        partStart = start;
        std::ofstream(image, std::ios::binary).close();
        fs::resize_file(image, bytes);
        if (!PutSector0(image, MasterBootRecord(start))) return false;
        loop = care::test::RunTool({"losetup", "--find", "--show", "--offset", std::to_string(start * 512), "--sizelimit",
                              std::to_string(kPartSectors * 512), image.string()})
                   .out;
        loop = loop.substr(0, loop.find('\n'));
        fs::create_directories(mountPoint);
        return loop.starts_with("/dev/loop") && Run({"mkfs.ext4", "-q", "-F", loop});
    }
    // Before each sample: the partition table back and the volume mounted.
    bool Ready() { return PutSector0(image, MasterBootRecord(partStart)) && Run({"mount", "-t", "ext4", loop, mountPoint.string()}); }
    void Release() {
        Run({"umount", mountPoint.string()});
        if (loop.starts_with("/dev/loop")) Run({"losetup", "--detach", loop});
    }
};

void ListSticks(const std::vector<const Stick*>& sticks, const std::vector<uint64_t>& sizes) {
    std::ofstream out(fs::path(getenv("CARE_ROOT")) / "vdrives.ini");
    out << "[VirtualDrives]\nRealDrives=0\n";
    for (std::size_t i = 0; i < sticks.size(); ++i)
        out << "\n[Drive" << i << "]\nFlavour=UsbStick\nModel=Bench Stick " << i << "\nSerial=BENCH" << i
            << "\nImage=" << sticks[i]->image.string() << "\nCapacityBytes=" << sizes[i] << "\n";
}

bool RunPage(CUsbMediaPage& page) {
    page.confirm = [] { return true; };
    page.volumeWait = [](uint32_t) { return true; };
    int result = -1;
    QEventLoop loop;   // sleeps between events, as the program's loop does
    const auto c = QObject::connect(&page, &CUsbMediaPage::RunEnded, &loop, [&](int r) {
        result = r;
        loop.quit();
    }, Qt::QueuedConnection);
    page.OnStart();
    if (page.Running()) loop.exec();
    QObject::disconnect(c);
    return result % 100 == 0;
}

// Requests 10-13 with the image read from its file, as a bare loop.
bool WriteWithRequests(const fs::path& source) {
    const std::vector<UsbStick> sticks = ReadUsbSticks();
    if (sticks.size() != 1 || SSDSVCOpenUSB(sticks[0].path.c_str(), static_cast<int>(sticks[0].letterMask)) != 0)
        return false;
    const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> chunk(kChunk * 512);
    bool ok = fd >= 0;
    for (uint32_t lba = 0; ok && lba < (kImageBytes >> 9); lba += kChunk)
        ok = pread(fd, chunk.data(), chunk.size(), off_t{lba} * 512) == static_cast<ssize_t>(chunk.size()) &&
             SSDSVCWriteUSB(lba, kChunk, chunk.data()) == 0;
    if (fd >= 0) close(fd);
    return SSDSVCCloseUSB() == 6000 && ok;
}

void Report(const char* what, std::vector<double> r, const char* goal) {
    std::sort(r.begin(), r.end());
    std::printf("media_pages: %s, %zu samples: min %.3f median %.3f max %.3f (%s)\n", what, r.size(), r.front(),
                r[r.size() / 2], r.back(), goal);
}

}  // namespace

int main(int argc, char** argv) {
    if (auto why = care::test::MountSkipReason()) return care::bench::Skipped("media_pages", *why);
    care::bench::PrivateRoot root;
    if (!root.ok()) return 1;
    care::bench::PinTo({0, 1});
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The private runtime folder the user programs take when none is set,
    // so Qt does not complain about it on every sample.
    care::platform::UsePrivateRuntimeDirWhenUnset();
    QApplication app(argc, argv);
    char dir[] = "/var/tmp/caremedia.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const fs::path folder = dir;
    bool ok = true;

    // The restore: the stick's volume lies far past what the layout writes.
    std::vector<double> restoreRatios;
    {
        Stick stick;
        const fs::path target = folder / "mkfs.img";
        ok = stick.Make(folder, "restore", kRestoreBytes, (kRestoreBytes >> 9) - kPartSectors - 2048);
        ListSticks({&stick}, {kRestoreBytes});
        std::ofstream(target, std::ios::binary).close();
        fs::resize_file(target, kRestoreBytes);
        care::bench::Agent agent;
        care::desk::test::ScriptedHost sh;
        CRestoreDlg page(sh.host, nullptr);
        for (int s = 0; s < kSamples && ok; ++s) {
            ok = stick.Ready();
            page.RefreshUsbList();   // the user's list, before Start
            double tPage = 0, tMkfs = 0;
            const auto viaPage = [&] { tPage = TimedStep([&] { return RunPage(page); }, ok); };
            const auto viaMkfs = [&] {
                tMkfs = TimedStep([&] { return Run({"mkfs.fat", "-F", "32", target.string()}); }, ok);
            };
            if (s % 2) { viaPage(); viaMkfs(); } else { viaMkfs(); viaPage(); }
            restoreRatios.push_back(tPage / tMkfs);
            Run({"umount", stick.mountPoint.string()});
        }
        stick.Release();
    }

    // The bootable media write: a random image that keeps the stick's
    // partition table, through the page, the bare requests and dd.
    std::vector<double> pageRatios, ddRatios;
    if (ok) {
        Stick stick;
        const uint64_t start = (kImageBytes >> 9) + 2048;
        ok = stick.Make(folder, "boot", kBootStickBytes, start);
        ListSticks({&stick}, {kBootStickBytes});
        const fs::path image = folder / GetAppIniString("LinuxUsbFileName");
        {
            std::mt19937_64 gen(7);
            std::vector<uint64_t> block((1 << 20) / 8);
            std::ofstream out(image, std::ios::binary);
            for (uint64_t done = 0; done < kImageBytes; done += 1 << 20) {
                for (auto& w : block) w = gen();
                if (done == 0) std::memcpy(block.data(), MasterBootRecord(start).data(), 512);
                out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
            }
        }
        // Not measured: the first writer of the sparse stick allocates it.
        ok = ok && Run({"dd", "if=" + image.string(), "of=" + stick.image.string(), "bs=4M", "conv=notrunc,fsync",
                        "status=none"});
        care::bench::Agent agent;
        care::desk::test::ScriptedHost sh;
        CSecureEraseDlg page(sh.host, nullptr, {folder, "", ""});
        page.restart = [] { return true; };
        for (int s = 0; s < kSamples && ok; ++s) {
            double t[3] = {};
            const std::function<bool()> writers[3] = {
                [&] { return RunPage(page); },
                [&] { return WriteWithRequests(image); },
                [&] {
                    return Run({"dd", "if=" + image.string(), "of=" + stick.image.string(), "bs=32K",
                                "conv=notrunc,fsync", "status=none"});
                }};
            for (int k = 0; k < 3; ++k) {
                const int w = (s + k) % 3;
                ok = ok && stick.Ready();
                page.RefreshUsbList();
                t[w] = TimedStep(writers[w], ok);
                Run({"umount", stick.mountPoint.string()});
            }
            std::printf("media_pages: sample %d: page %.3f s, requests %.3f s, dd %.3f s\n", s + 1, t[0], t[1], t[2]);
            pageRatios.push_back(t[0] / t[1]);
            ddRatios.push_back(t[0] / t[2]);
        }
        stick.Release();
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!ok) {
        std::puts("media_pages: a run failed");
        return 1;
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("media_pages: load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    Report("4 GiB FAT32 restore, time of the page / mkfs.fat -F 32", restoreRatios, "goal <= 1.0");
    Report("128 MiB bootable media write, time of the page / bare requests 11-13", pageRatios, "goal <= 1.05");
    Report("128 MiB bootable media write, time of the page / dd 32 KiB flushed", ddRatios, "for reference");
    return 0;
}
