// The QEMU guest of the kernel-path tests: Debian's kernel boots under TCG
// with our disks as images; an initramfs carries busybox, the modules the
// boot asks for, the guest program (guest/command_guest.cpp) and careagent
// with their shared libraries; the guest prints "CARE key value" lines on
// the serial console that the fixture collects for the test to judge.
// Skipped when QEMU, the kernel, busybox, cpio or the guest program is
// missing.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fake_device.h"
#include "guest/usb_pattern.h"
#include "platform/storage/device.h"
#include "support/volume_images.h"

namespace care::test {

namespace fs = std::filesystem;

inline constexpr auto kGuestDeadline = std::chrono::seconds(420);
inline constexpr uint64_t kSataBytes = 64ull << 20;
inline constexpr uint64_t kUsbBytes = 32ull << 20;
inline constexpr uint64_t kNvmeBytes = 16ull << 20;
inline constexpr char kSataModel[] = "CareTest SATA SSD";
inline constexpr char kSataSerial[] = "CARESATA0001";
inline constexpr char kNvmeSerial[] = "CARENVME0001";
// The TRIM boot's disk: one NTFS partition with a little more free space
// than the 1 GiB the job leaves beside its filler.
inline constexpr uint64_t kNtfsStart = 2048;
inline constexpr uint64_t kNtfsSectors = 2355200;   // 1150 MiB
inline constexpr uint64_t kNtfsDiskBytes = (kNtfsStart + kNtfsSectors) * 512 + (1 << 20);

// The USB media boot's disks: each a FAT volume from 1 MiB to the end.
inline constexpr uint64_t kFatStart = 2048;
inline constexpr uint64_t kFatDiskBytes = 16ull << 20;

// Runs argv, returns its standard output (and standard error), killing it at
// the deadline; `onLine` sees each complete line as it arrives.
std::string RunProgram(const std::vector<std::string>& argv, std::chrono::seconds deadline, int* exitCode,
                       const std::function<void(const std::string&)>& onLine = {});

std::string Shell(const std::string& command, int* exitCode = nullptr);

bool OnPath(const std::string& tool);

fs::path SelfDir();

// The newest /boot/vmlinuz-<version> whose modules are installed.
std::optional<std::pair<fs::path, fs::path>> FindKernel();

std::string Normalise(std::string name);

// Module files (relative to the module folder) in load order, dependencies first.
std::vector<std::string> ModuleLoadOrder(const fs::path& moduleDir, const std::vector<std::string>& wanted);

void WriteText(const fs::path& p, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write);

// Copies a program and the shared objects it needs (by ldd) into the tree:
// libraries to /care/lib, the dynamic loader to its own path.
bool CopyWithLibraries(const fs::path& program, const fs::path& tree, const fs::path& target);

// One command to QEMU's human monitor on its unix socket.
void MonitorCommand(const fs::path& socketPath, const std::string& command);

void FillWithData(const fs::path& image, uint64_t bytes);

void SparseImage(const fs::path& image, uint64_t bytes);

// Writes data over `bytes` of the image from `offset`, so that every hole
// found there later was punched by a TRIM.
bool FillRange(const fs::path& image, uint64_t offset, uint64_t bytes);

// Runs of clusters [first, last] of the partition at `offset` that lie
// wholly in holes of the image.
std::vector<std::pair<uint64_t, uint64_t>> HoleClusterRuns(const fs::path& image, uint64_t offset, uint64_t bytes,
                                                           uint64_t clusterBytes);

// A disk image with one FAT partition from kFatStart to the end.
bool MakeFatDisk(const fs::path& image, uint64_t bytes, const std::string& label);

// The first byte offset in [from, to) where `a` and `b` differ, or -1.
long long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, std::size_t from,
                          std::size_t to);

// The NTFS boots' disk: one NTFS partition made by mkntfs over data
// everywhere, so that every hole found there later was punched by a TRIM.
// Gives the cluster size, 0 on failure.
uint64_t MakeFilledNtfsDisk(const fs::path& image);

std::string Md5(const fs::path& file);

// Every boot mounts the kernel file systems and loads the modules first,
// and ends by syncing and powering off.
inline const std::string kInitStart = R"INIT(#!/bin/sh
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
for m in $(cat /modules.order); do insmod /modules/$m 2>/dev/null; done
)INIT";
inline const std::string kInitEnd = "sync\npoweroff -f\n";

// A boot that waits for `disks` first partitions (AHCI and NVMe, USB disks
// included), mounts each as FAT with `mountOptions` under /mnt, then runs
// the guest program's `mode` half.
inline std::string FatInit(int disks, const std::string& mountOptions, const std::string& mode) {
    return kInitStart + R"INIT(i=0
parts() { ls /sys/class/block | grep -E '^(sd[a-z]+1|nvme[0-9]+n[0-9]+p1)$'; }
while [ $i -lt 600 ] && [ "$(parts | grep -c .)" -lt )INIT" + std::to_string(disks) + R"INIT( ]; do
  sleep 0.2
  i=$((i+1))
done
for p in $(parts); do
  mkdir -p /mnt/$p
  mount -t vfat )INIT" + mountOptions + R"INIT(/dev/$p /mnt/$p
  echo "CARE mount.$p $?"
done
export LD_LIBRARY_PATH=/care/lib
/care/command_guest )INIT" + mode + R"INIT(
echo "CARE exit $?"
)INIT" + kInitEnd;
}

class QemuKernelPath : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OnPath("qemu-system-x86_64")) GTEST_SKIP() << "qemu-system-x86_64 is not installed";
        if (!OnPath("cpio")) GTEST_SKIP() << "cpio is not installed";
        if (!fs::exists("/bin/busybox")) GTEST_SKIP() << "busybox is not installed";
        kernel = FindKernel();
        if (!kernel) GTEST_SKIP() << "no /boot/vmlinuz-* with its modules";
        guest = SelfDir() / "command_guest";
        if (!fs::exists(guest)) GTEST_SKIP() << "the guest program (target command_guest) is not built";
        work = TestRoot() / "qemu";
        fs::remove_all(work);
        fs::create_directories(work);
    }

    // The guest's tree with `init`, the kernel modules `modules` (and their
    // dependencies) and the `programs` found on this machine's path.
    void BuildInitramfs(const std::string& init,
                        const std::vector<std::string>& modules = {"crct10dif_generic", "crc64_rocksoft_generic", "ahci",
                                                                   "sd_mod", "nvme", "xhci_pci", "usb_storage"},
                        const std::vector<std::string>& programs = {}) {
        const fs::path tree = work / "tree";
        for (const char* d : {"bin", "proc", "sys", "dev", "tmp", "modules", "care/lib"}) fs::create_directories(tree / d);
        CopyWithLibraries("/bin/busybox", tree, "/bin/busybox");
        for (const char* applet : {"sh", "mount", "umount", "mkdir", "insmod", "cat", "ls", "grep", "tr", "sleep",
                                   "sync", "poweroff", "echo"})
            fs::create_symlink("busybox", tree / "bin" / applet);
        for (const auto& program : programs) {
            const std::string path = Shell("command -v " + program + " | tr -d '\\n'");
            ASSERT_FALSE(path.empty()) << program;
            CopyWithLibraries(path, tree, "/bin/" + program);
        }
        CopyWithLibraries(guest, tree, "/care/command_guest");
        // The service beside the guest program, with the suite's settings.
        const fs::path bin = CARE_BIN_DIR;
        CopyWithLibraries(bin / "careagent", tree, "/care/careagent");
        fs::copy_file(bin / "ZelStoApp.ini", tree / "care/ZelStoApp.ini", fs::copy_options::overwrite_existing);
        WriteText(tree / "care/ZelStoDrv.ini", "[DRV]\nUseUSB=1\n");
        // The independent decoders, where installed.
        for (const char* tool : {"smartctl", "hdparm", "nvme"}) {
            const std::string path = Shell(std::string("command -v ") + tool + " | tr -d '\\n'");
            if (!path.empty()) {
                CopyWithLibraries(path, tree, std::string("/bin/") + tool);
                decoders.insert(tool);
            }
        }
        Shell("strip -g '" + (tree / "care/careagent").string() + "' '" + (tree / "care/command_guest").string() +
              "' 2>/dev/null");

        const auto order = ModuleLoadOrder(kernel->second, modules);
        std::string list;
        for (const auto& m : order) {
            const fs::path to = tree / "modules" / fs::path(m).filename();
            fs::copy_file(kernel->second / m, to, fs::copy_options::overwrite_existing);
            list += fs::path(m).filename().string() + "\n";
        }
        WriteText(tree / "modules.order", list);
        WriteText(tree / "init", init, fs::perms::owner_all);
        int rc = 1;
        Shell("cd '" + tree.string() + "' && find . | cpio -o -H newc --quiet > '" + (work / "initramfs.cpio").string() + "'",
              &rc);
        ASSERT_EQ(rc, 0);
    }

    std::map<std::string, std::string> Boot() {
        sata = work / "sata.img";
        FillWithData(sata, kSataBytes);
        SparseImage(work / "nvme.img", kNvmeBytes);
        SparseImage(work / "usb.img", kUsbBytes);
        SparseImage(work / "stick.img", kUsbBytes);
        SparseImage(work / "stick2.img", kUsbBytes);
        std::vector<std::string> disks = AhciDisk(sata);
        const std::vector<std::string> others =
            OtherDisks(work / "nvme.img", work / "usb.img", work / "stick.img", ",id=stick");
        disks.insert(disks.end(), others.begin(), others.end());
        disks.insert(disks.end(), {"-monitor", "unix:" + (work / "monitor").string() + ",server,nowait"});
        // The guest asks for the stick to be pulled and put back (as a new
        // drive on a new backend: the old one goes with its device).
        const auto onLine = [this](const std::string& line) {
            if (line.find("CARE unplug") != std::string::npos) MonitorCommand(work / "monitor", "device_del stick");
            if (line.find("CARE replug") != std::string::npos) {
                MonitorCommand(work / "monitor", "drive_add 0 if=none,id=u2,format=raw,file=" + (work / "stick2.img").string());
                MonitorCommand(work / "monitor", "device_add usb-storage,bus=xhci.0,drive=u2,removable=on,id=stick2");
            }
        };
        return RunGuest(disks, onLine);
    }

    // The NVMe disk, and behind an xHCI controller a fixed disk on a USB
    // bridge and a removable stick (`stickId`: its extra device options).
    static std::vector<std::string> OtherDisks(const fs::path& nvme, const fs::path& bridged, const fs::path& stick,
                                               const std::string& stickId) {
        return {
            "-drive", "if=none,id=n0,format=raw,file=" + nvme.string(),
            "-device", std::string("nvme,drive=n0,serial=") + kNvmeSerial,
            "-device", "qemu-xhci,id=xhci",
            "-drive", "if=none,id=u0,format=raw,file=" + bridged.string(),
            "-device", "usb-storage,bus=xhci.0,drive=u0,removable=off",
            "-drive", "if=none,id=u1,format=raw,file=" + stick.string(),
            "-device", "usb-storage,bus=xhci.0,drive=u1,removable=on" + stickId,
        };
    }

    // The AHCI disk over `image`, its TRIM reaching the image as holes.
    static std::vector<std::string> AhciDisk(const fs::path& image) {
        return {"-device", "ahci,id=ahci", "-drive", "if=none,id=d0,format=raw,discard=unmap,file=" + image.string(),
                "-device",
                std::string("ide-hd,bus=ahci.0,drive=d0,rotation_rate=1,model=") + kSataModel + ",serial=" + kSataSerial};
    }

    // Boots the initramfs with `devices` and gives the "CARE <key> <value>"
    // lines of the console.
    std::map<std::string, std::string> RunGuest(const std::vector<std::string>& devices,
                                                const std::function<void(const std::string&)>& onLine = {}) {
        std::vector<std::string> argv = {
            "qemu-system-x86_64", "-accel", "tcg", "-m", "512", "-smp", "1", "-nodefaults", "-display", "none",
            "-serial", "stdio", "-no-reboot",
            "-kernel", kernel->first.string(), "-initrd", (work / "initramfs.cpio").string(),
            // no_timer_check: on a host with every CPU busy the emulated
            // timer can miss the kernel's early IO-APIC check, which then
            // panics the guest; the check proves nothing about our code.
            "-append", "console=ttyS0 panic=-1 loglevel=3 no_timer_check"};
        argv.insert(argv.end(), devices.begin(), devices.end());
        int rc = -1;
        console = RunProgram(argv, kGuestDeadline, &rc, onLine);
        std::map<std::string, std::string> values;
        std::istringstream in(console);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto at = line.find("CARE ");
            if (at == std::string::npos) continue;
            const std::string rest = line.substr(at + 5);
            const auto space = rest.find(' ');
            values[rest.substr(0, space)] = space == std::string::npos ? "" : rest.substr(space + 1);
        }
        return values;
    }

    std::optional<std::pair<fs::path, fs::path>> kernel;
    std::set<std::string> decoders;
    fs::path guest, work, sata;
    std::string console;
};

}  // namespace care::test
