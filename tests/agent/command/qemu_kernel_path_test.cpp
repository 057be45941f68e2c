// The kernel backend against a real Linux kernel: Debian's kernel boots in
// QEMU (TCG) with an AHCI disk, an NVMe disk, a disk behind a USB bridge and
// a USB stick; the guest program (guest/command_guest.cpp) sends our
// commands through SG_IO, the block ioctls and the NVMe admin ioctl, then
// runs careagent over the same disks and asks it through carelink, and
// prints the answers on the serial console beside what smartctl, hdparm,
// nvme-cli and sysfs decode in the same guest. A second boot runs the TRIM
// job over an NTFS volume mounted in the guest through ntfs-3g, judged here
// by the ntfs-3g tools. A third boot writes a USB stick through the USB
// media requests of the service, judged here by the stick's image; a fourth
// runs the diagnostic scan, judged by smartctl's self-test log in the guest.
// Skipped when QEMU, the kernel, busybox, cpio or the guest program is
// missing; the comparisons with a decoder are skipped when that decoder is
// not installed here.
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
namespace {

namespace fs = std::filesystem;

constexpr auto kGuestDeadline = std::chrono::seconds(420);
constexpr uint64_t kSataBytes = 64ull << 20;
constexpr uint64_t kUsbBytes = 32ull << 20;
constexpr uint64_t kNvmeBytes = 16ull << 20;
constexpr char kSataModel[] = "CareTest SATA SSD";
constexpr char kSataSerial[] = "CARESATA0001";
constexpr char kNvmeSerial[] = "CARENVME0001";
// The TRIM boot's disk: one NTFS partition with a little more free space
// than the 1 GiB the job leaves beside its filler.
constexpr uint64_t kNtfsStart = 2048;
constexpr uint64_t kNtfsSectors = 2355200;   // 1150 MiB
constexpr uint64_t kNtfsDiskBytes = (kNtfsStart + kNtfsSectors) * 512 + (1 << 20);

// The USB media boot's disks: each a FAT volume from 1 MiB to the end.
constexpr uint64_t kFatStart = 2048;
constexpr uint64_t kFatDiskBytes = 16ull << 20;

// Runs argv, returns its standard output (and standard error), killing it at
// the deadline; `onLine` sees each complete line as it arrives.
std::string RunProgram(const std::vector<std::string>& argv, std::chrono::seconds deadline, int* exitCode,
                       const std::function<void(const std::string&)>& onLine = {}) {
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFd[1], 1);
        dup2(pipeFd[1], 2);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        close(pipeFd[0]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFd[1]);
    std::string out;
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{pipeFd[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(pipeFd[0], buf, sizeof buf);
        if (n <= 0) break;
        const std::size_t seen = out.size();
        out.append(buf, static_cast<std::size_t>(n));
        if (!onLine) continue;
        std::size_t start = out.rfind('\n', seen == 0 ? 0 : seen - 1);
        start = start == std::string::npos ? 0 : start + 1;
        for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
            onLine(out.substr(start, end - start));
    }
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string Shell(const std::string& command, int* exitCode = nullptr) {
    return RunProgram({"/bin/sh", "-c", command}, std::chrono::seconds(120), exitCode);
}

bool OnPath(const std::string& tool) {
    int rc = 1;
    Shell("command -v " + tool + " >/dev/null", &rc);
    return rc == 0;
}

fs::path SelfDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The newest /boot/vmlinuz-<version> whose modules are installed.
std::optional<std::pair<fs::path, fs::path>> FindKernel() {
    std::vector<std::pair<fs::path, fs::path>> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/boot", ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("vmlinuz-", 0) != 0) continue;
        const fs::path modules = fs::path("/lib/modules") / name.substr(8);
        if (fs::exists(modules / "modules.dep")) found.emplace_back(e.path(), modules);
    }
    if (found.empty()) return std::nullopt;
    std::sort(found.begin(), found.end());
    return found.back();
}

std::string Normalise(std::string name) {
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// Module files (relative to the module folder) in load order, dependencies first.
std::vector<std::string> ModuleLoadOrder(const fs::path& moduleDir, const std::vector<std::string>& wanted) {
    std::map<std::string, std::string> pathOf;          // name -> relative path
    std::map<std::string, std::vector<std::string>> depsOf;  // relative path -> dependencies
    std::ifstream dep(moduleDir / "modules.dep");
    for (std::string line; std::getline(dep, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string path = line.substr(0, colon);
        std::string stem = fs::path(path).filename().string();
        stem = stem.substr(0, stem.find(".ko"));
        pathOf[Normalise(stem)] = path;
        std::istringstream rest(line.substr(colon + 1));
        for (std::string d; rest >> d;) depsOf[path].push_back(d);
    }
    std::vector<std::string> order;
    std::set<std::string> seen;
    std::function<void(const std::string&)> visit = [&](const std::string& path) {
        if (!seen.insert(path).second) return;
        for (const auto& d : depsOf[path]) visit(d);
        order.push_back(path);
    };
    for (const auto& name : wanted) {
        const auto it = pathOf.find(Normalise(name));
        if (it != pathOf.end()) visit(it->second);  // absent: built into the kernel
    }
    return order;
}

void WriteText(const fs::path& p, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    fs::permissions(p, perms);
}

// Copies a program and the shared objects it needs (by ldd) into the tree:
// libraries to /care/lib, the dynamic loader to its own path.
bool CopyWithLibraries(const fs::path& program, const fs::path& tree, const fs::path& target) {
    fs::create_directories((tree / target.relative_path()).parent_path());
    fs::copy_file(program, tree / target.relative_path(), fs::copy_options::overwrite_existing);
    std::istringstream ldd(Shell("ldd '" + program.string() + "' 2>/dev/null"));
    for (std::string line; std::getline(ldd, line);) {
        std::string path;
        const auto arrow = line.find("=> ");
        if (arrow != std::string::npos) {
            path = line.substr(arrow + 3, line.find(" (", arrow) - arrow - 3);
        } else {
            const auto first = line.find_first_not_of(" \t");
            if (first != std::string::npos && line[first] == '/') path = line.substr(first, line.find(" (") - first);
        }
        if (path.empty() || path[0] != '/' || !fs::exists(path)) continue;
        const bool loader = path.find("ld-linux") != std::string::npos;
        const fs::path to = loader ? tree / fs::path(path).relative_path() : tree / "care/lib" / fs::path(path).filename();
        fs::create_directories(to.parent_path());
        fs::copy_file(fs::canonical(path), to, fs::copy_options::overwrite_existing);
    }
    return true;
}

// One command to QEMU's human monitor on its unix socket.
void MonitorCommand(const fs::path& socketPath, const std::string& command) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string line = command + "\n";
        (void)!write(fd, line.data(), line.size());
        // The monitor greets with a prompt, echoes the line and prompts again
        // once the command ran; closing earlier can lose the command.
        std::string answer;
        char buf[4096];
        const auto prompts = [&answer] {
            std::size_t n = 0;
            for (auto at = answer.find("(qemu) "); at != std::string::npos; at = answer.find("(qemu) ", at + 1)) ++n;
            return n;
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (prompts() < 2 && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            answer.append(buf, static_cast<std::size_t>(n));
        }
    }
    close(fd);
}

void FillWithData(const fs::path& image, uint64_t bytes) {
    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20, 0x5A);
    for (uint64_t done = 0; done < bytes; done += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

void SparseImage(const fs::path& image, uint64_t bytes) {
    { std::ofstream(image, std::ios::trunc).close(); }
    fs::resize_file(image, bytes);
}

// Writes data over `bytes` of the image from `offset`, so that every hole
// found there later was punched by a TRIM.
bool FillRange(const fs::path& image, uint64_t offset, uint64_t bytes) {
    const int fd = open(image.c_str(), O_WRONLY);
    if (fd < 0) return false;
    std::vector<char> block(1 << 20, 0x5A);
    bool ok = true;
    for (uint64_t done = 0; ok && done < bytes; done += block.size()) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(block.size(), bytes - done));
        ok = pwrite(fd, block.data(), n, static_cast<off_t>(offset + done)) == static_cast<ssize_t>(n);
    }
    return close(fd) == 0 && ok;
}

// Runs of clusters [first, last] of the partition at `offset` that lie
// wholly in holes of the image.
std::vector<std::pair<uint64_t, uint64_t>> HoleClusterRuns(const fs::path& image, uint64_t offset, uint64_t bytes,
                                                           uint64_t clusterBytes) {
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    const int fd = open(image.c_str(), O_RDONLY);
    if (fd < 0) return runs;
    const off_t begin = static_cast<off_t>(offset), end = static_cast<off_t>(offset + bytes);
    for (off_t at = begin; at < end;) {
        const off_t hole = lseek(fd, at, SEEK_HOLE);
        if (hole < 0 || hole >= end) break;
        off_t data = lseek(fd, hole, SEEK_DATA);
        if (data < 0 || data > end) data = end;
        const uint64_t first = (static_cast<uint64_t>(hole - begin) + clusterBytes - 1) / clusterBytes;
        const uint64_t stop = static_cast<uint64_t>(data - begin) / clusterBytes;
        if (stop > first) runs.emplace_back(first, stop - 1);
        at = data;
    }
    close(fd);
    return runs;
}

// A disk image with one FAT partition from kFatStart to the end.
bool MakeFatDisk(const fs::path& image, uint64_t bytes, const std::string& label) {
    const uint64_t sectors = bytes / 512 - kFatStart;
    if (!MakePartitionedImage(image, bytes, {{kFatStart, sectors, "e", false}})) return false;
    return RunTool({"mkfs.fat", "-F", "16", "-S", "512", "--offset", std::to_string(kFatStart), "-h",
                    std::to_string(kFatStart), "-n", label, image.string(), std::to_string(sectors / 2)})
               .status == 0;
}

// The first byte offset in [from, to) where `a` and `b` differ, or -1.
long long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, std::size_t from,
                          std::size_t to) {
    if (a.size() < to || b.size() < to) return static_cast<long long>(std::min(a.size(), b.size()));
    const auto at = std::mismatch(a.begin() + from, a.begin() + to, b.begin() + from);
    return at.first == a.begin() + to ? -1 : at.first - a.begin();
}

std::string Md5(const fs::path& file) { return RunTool({"md5sum", file.string()}).out.substr(0, 32); }

// Every boot mounts the kernel file systems and loads the modules first,
// and ends by syncing and powering off.
const std::string kInitStart = R"INIT(#!/bin/sh
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
for m in $(cat /modules.order); do insmod /modules/$m 2>/dev/null; done
)INIT";
const std::string kInitEnd = "sync\npoweroff -f\n";

const std::string kInit = kInitStart + R"INIT(# Wait for the four disks (USB storage scans after a delay).
i=0
while [ $i -lt 600 ]; do
  n=$(ls /sys/block | grep -cE '^(sd[a-z]+|nvme[0-9]+n[0-9]+)$')
  [ "$n" -ge 4 ] && break
  sleep 0.2
  i=$((i+1))
done
echo "CARE blockdevices $(ls /sys/block | tr '\n' ' ')"
export LD_LIBRARY_PATH=/care/lib
/care/command_guest
echo "CARE exit $?"
)INIT" + kInitEnd;

// The TRIM boot: the AHCI disk's NTFS partition mounted through ntfs-3g,
// the guest program's TRIM half, then an unmount that lets ntfs-3g finish.
const std::string kTrimInit = kInitStart + R"INIT(i=0
while [ $i -lt 600 ] && [ ! -e /sys/block/sda/sda1 ]; do
  sleep 0.2
  i=$((i+1))
done
sleep 1
export LD_LIBRARY_PATH=/care/lib
mkdir -p /mnt/ntfs
ntfs-3g /dev/sda1 /mnt/ntfs
echo "CARE mount $?"
/care/command_guest trim
echo "CARE exit $?"
umount /mnt/ntfs
echo "CARE umount $?"
)INIT" + kInitEnd;

// The USB media boot: every disk's first partition mounted as FAT, then the
// guest program's USB half.
const std::string kUsbInit = kInitStart + R"INIT(i=0
parts() { ls /sys/class/block | grep -E '^(sd[a-z]+1|nvme[0-9]+n[0-9]+p1)$'; }
while [ $i -lt 600 ] && [ "$(parts | grep -c .)" -lt 4 ]; do
  sleep 0.2
  i=$((i+1))
done
for p in $(parts); do
  mkdir -p /mnt/$p
  mount -t vfat /dev/$p /mnt/$p
  echo "CARE mount.$p $?"
done
export LD_LIBRARY_PATH=/care/lib
/care/command_guest usb
echo "CARE exit $?"
)INIT" + kInitEnd;

// The scan boot: the AHCI disk alone, the guest program's scan half.
const std::string kScanInit = kInitStart + R"INIT(i=0
while [ $i -lt 600 ] && [ ! -e /sys/block/sda ]; do
  sleep 0.2
  i=$((i+1))
done
export LD_LIBRARY_PATH=/care/lib
/care/command_guest scan
echo "CARE exit $?"
)INIT" + kInitEnd;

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
    void BuildInitramfs(const std::string& init = kInit,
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
        const std::vector<std::string> others = {
            "-drive", "if=none,id=n0,format=raw,file=" + (work / "nvme.img").string(),
            "-device", std::string("nvme,drive=n0,serial=") + kNvmeSerial,
            "-device", "qemu-xhci,id=xhci",
            "-drive", "if=none,id=u0,format=raw,file=" + (work / "usb.img").string(),
            "-device", "usb-storage,bus=xhci.0,drive=u0,removable=off",
            "-drive", "if=none,id=u1,format=raw,file=" + (work / "stick.img").string(),
            "-device", "usb-storage,bus=xhci.0,drive=u1,removable=on,id=stick",
            "-monitor", "unix:" + (work / "monitor").string() + ",server,nowait",
        };
        disks.insert(disks.end(), others.begin(), others.end());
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
            "-append", "console=ttyS0 panic=-1 loglevel=3"};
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

TEST_F(QemuKernelPath, CommandsThroughTheKernel) {
    BuildInitramfs();
    auto v = Boot();
    ASSERT_EQ(v["done"], "1") << "guest console:\n" << console;
    SCOPED_TRACE("guest console:\n" + console);
    const auto num = [&](const std::string& key) { return std::stoll(v.count(key) ? v[key] : "-999"); };

    // AHCI disk: the direct ATA path through libata (bus SATA).
    EXPECT_EQ(v["sata.open"], "0");
    EXPECT_EQ(v["sata.bus"], "11");
    EXPECT_EQ(v["sata.bridge"], "0");
    EXPECT_EQ(v["sata.identify"], "0");
    EXPECT_EQ(num("sata.identify.status") & 0x41, 0x40);  // DRDY, no ERR: registers came back
    EXPECT_EQ(v["sata.identify.model"], kSataModel);
    EXPECT_EQ(v["sata.identify.serial"], kSataSerial);
    EXPECT_EQ(v["sata.identify.word217"], "1");
    EXPECT_EQ(v["sata.identify.trim"], "1");
    EXPECT_EQ(v["sata.smart.read"], "0");
    EXPECT_EQ(v["sata.smart.checksum"], "1");
    EXPECT_EQ(v["sata.smart.status.result"], "0");
    EXPECT_EQ(v["sata.smart.status"], "0");
    EXPECT_EQ(v["sata.refused"], "4");
    EXPECT_EQ(num("sata.refused.error") & 0x04, 0x04);  // ABRT
    EXPECT_EQ(v["sata.trim"], "0");
    EXPECT_EQ(v["sata.inquiry"], "0");
    EXPECT_EQ(v["sata.inquiry.vendor"], "ATA");
    EXPECT_EQ(v["sata.capacity"], "0");
    EXPECT_EQ(num("sata.capacity.last"), static_cast<long long>(kSataBytes / 512 - 1));
    EXPECT_EQ(v["sata.capacity.block"], "512");
    EXPECT_GT(num("sata.maxtransfer"), 0);
    EXPECT_EQ(v["sata.trusted"], "7");
    EXPECT_EQ(num("sata.trusted.kind"), static_cast<long long>(platform::PassThroughKind::NotSupported))
        << "the kernel has no trusted computing to translate to on this disk";

    // The same disk through libata's own SCSI/ATA translation, as if behind a
    // bridge: CK_COND answers come back as CHECK CONDITION with the registers.
    EXPECT_EQ(v["satl.open"], "0");
    EXPECT_EQ(v["satl.bridge"], "1");
    EXPECT_EQ(v["satl.identify"], "0");
    EXPECT_EQ(v["satl.identify.model"], kSataModel);
    EXPECT_EQ(v["satl.smart.read"], "0");
    EXPECT_EQ(v["satl.smart.checksum"], "1");
    EXPECT_EQ(v["satl.smart.status.result"], "0");
    EXPECT_EQ(v["satl.smart.status"], "0");
    EXPECT_EQ(v["satl.refused"], "4");
    EXPECT_EQ(v["satl.trim"], "0");

    // NVMe: identity through the admin command; no ATA; INQUIRY and READ
    // CAPACITY as the platform translates them from the identify data.
    EXPECT_EQ(v["nvme.open"], "0");
    EXPECT_EQ(v["nvme.bus"], "17");
    EXPECT_EQ(v["nvme.identify"], "1");
    EXPECT_EQ(v["nvme.identify.serial"], kNvmeSerial);
    EXPECT_FALSE(v["nvme.identify.model"].empty());
    EXPECT_EQ(v["nvme.ata"], "7");
    EXPECT_EQ(v["nvme.inquiry"], "0");
    EXPECT_EQ(v["nvme.inquiry.vendor"], "NVMe");
    EXPECT_EQ(v["nvme.inquiry.product"], v["nvme.identify.model"].substr(0, 16));
    EXPECT_EQ(v["nvme.inquiry.serial"], std::string(kNvmeSerial).substr(0, 8));
    EXPECT_EQ(v["nvme.capacity"], "0");
    EXPECT_EQ(num("nvme.capacity.last"), static_cast<long long>(kNvmeBytes / 512 - 1));
    EXPECT_EQ(v["nvme.capacity.block"], "512");
    EXPECT_EQ(v["nvme.untranslated"], "255") << "refused, not hung";
    EXPECT_EQ(num("nvme.untranslated.kind"), static_cast<long long>(platform::PassThroughKind::NotSupported));

    // Behind a USB bridge: ATA goes as SAT; this bridge has no translation
    // layer and answers CHECK CONDITION.
    EXPECT_EQ(v["usb.open"], "0");
    EXPECT_EQ(v["usb.bus"], "7");
    EXPECT_EQ(v["usb.bridge"], "1");
    EXPECT_EQ(v["usb.identify"], "4");
    EXPECT_EQ(v["usb.inquiry"], "0");
    EXPECT_EQ(v["usb.inquiry.vendor"], "QEMU");
    EXPECT_EQ(num("usb.capacity.last"), static_cast<long long>(kUsbBytes / 512 - 1));
    EXPECT_EQ(v["usb.refused"], "4");
    EXPECT_EQ(v["usb.refused.sensekey"], "5");  // ILLEGAL REQUEST

    // A removable USB medium is no bridge: ATA goes the direct path, which
    // the kernel cannot carry to it.
    EXPECT_EQ(v["stick.bus"], "7");
    EXPECT_EQ(v["stick.bridge"], "0");
    EXPECT_EQ(v["stick.identify"], "7");
    EXPECT_EQ(v["stick.inquiry"], "0");

    // The service over the same disks, through carelink, against the
    // independent decoders of the guest.
    ASSERT_EQ(v["svc.running"], "1");
    EXPECT_EQ(v["svc.exit"], "0");
    const auto same = [&](const std::string& svc, const std::string& oracle) {
        EXPECT_FALSE(v[oracle].empty()) << oracle;
        EXPECT_EQ(v[svc], v[oracle]) << svc << " against " << oracle;
    };
    EXPECT_EQ(v["svc.sata.rc"], "0");
    EXPECT_EQ(v["svc.sata.number"], v["sata.number"]);
    EXPECT_EQ(v["svc.sata.sectorsize"], "512");
    EXPECT_EQ(num("svc.sata.sectors"), static_cast<long long>(kSataBytes / 512));
    EXPECT_EQ(std::stoul(v["svc.sata.flags"], nullptr, 16) & 0x4C0, 0u) << "not NVMe, not rotating, not USB";
    EXPECT_EQ(v["svc.sata.model"], kSataModel);
    EXPECT_EQ(v["svc.sata.serial"], kSataSerial);
    EXPECT_EQ(v["svc.sata.identify.rc"], "0");
    EXPECT_EQ(v["svc.sata.identify.model"], kSataModel);
    EXPECT_EQ(v["svc.sata.smart.rc"], "0");
    if (decoders.count("smartctl")) {
        same("svc.sata.model", "oracle.sata.model");
        same("svc.sata.serial", "oracle.sata.serial");
        same("svc.sata.firmware", "oracle.sata.firmware");
        EXPECT_EQ(num("svc.sata.sectors") * 512, num("oracle.sata.bytes"));
        // Every attribute: id, current, worst, threshold, raw.
        int attributes = 0;
        for (const auto& [key, value] : v) {
            if (key.rfind("oracle.sata.attr.", 0) != 0) continue;
            ++attributes;
            same("svc.sata.attr." + key.substr(17), key);
        }
        EXPECT_GT(attributes, 0);
        for (const auto& [key, value] : v) {
            if (key.rfind("svc.sata.attr.", 0) != 0) continue;
            EXPECT_TRUE(v.count("oracle.sata.attr." + key.substr(14))) << key;
        }
    }
    if (decoders.count("hdparm")) {
        same("svc.sata.model", "oracle.sata.hdparm.model");
        same("svc.sata.serial", "oracle.sata.hdparm.serial");
        same("svc.sata.firmware", "oracle.sata.hdparm.firmware");
        same("svc.sata.sectors", "oracle.sata.hdparm.sectors");
        same("svc.sata.sectorsize", "oracle.sata.hdparm.sectorsize");
    }

    // NVMe: the record's identity is the translated INQUIRY's (16 model
    // characters, 4 of the firmware, 8 of the serial), flags 0x400 and 0x80.
    EXPECT_EQ(v["svc.nvme.rc"], "0");
    EXPECT_EQ(v["svc.nvme.number"], v["nvme.number"]);
    EXPECT_EQ(std::stoul(v["svc.nvme.flags"], nullptr, 16), 0x480u);
    EXPECT_EQ(num("svc.nvme.sectors"), static_cast<long long>(kNvmeBytes / 512));
    EXPECT_EQ(v["svc.nvme.sectorsize"], "512");
    EXPECT_EQ(v["svc.nvme.serial"], std::string(kNvmeSerial).substr(0, 8));
    if (decoders.count("nvme")) {
        const auto cut = [](std::string s, std::size_t n) {
            s = s.substr(0, n);
            return s.substr(0, s.find_last_not_of(' ') + 1);
        };
        EXPECT_EQ(v["svc.nvme.model"], cut(v["oracle.nvme.model"], 16));
        EXPECT_EQ(v["svc.nvme.firmware"], cut(v["oracle.nvme.firmware"], 4));
        EXPECT_EQ(v["svc.nvme.serial"], cut(v["oracle.nvme.serial"], 8));
        same("svc.nvme.sectors", "oracle.nvme.nsze");
        same("svc.nvme.sectorsize", "oracle.nvme.sectorsize");
    }

    // USB: the removable stick is no fixed disk (the open failure); this
    // bridge has no SAT layer, so the record ends with its IDENTIFY's CHECK
    // CONDITION. sysfs agrees with what our SCSI commands read.
    EXPECT_EQ(v["svc.stick.rc"], "5");
    EXPECT_EQ(v["oracle.stick.removable"], "1");
    EXPECT_EQ(v["svc.usb.rc"], "4");
    EXPECT_EQ(v["oracle.usb.removable"], "0");
    EXPECT_EQ(v["oracle.usb.vendor"], v["usb.inquiry.vendor"]);
    EXPECT_EQ(num("oracle.usb.bytes"), num("usb.capacity.last") * 512 + 512);
    EXPECT_EQ(num("oracle.stick.bytes"), static_cast<long long>(kUsbBytes));

    // The stick pulled out and put back while the service runs: every other
    // disk keeps its number and its drive record; the stick's number stays
    // free while it is out and the stick, a new device now, takes it again
    // as the lowest free one.
    const auto numbers = [&](const std::string& phase) {
        std::map<std::string, std::string> m;
        std::istringstream in(v["plug." + phase + ".numbers"]);
        for (std::string item; std::getline(in, item, ',');) {
            const auto eq = item.find('=');
            if (eq != std::string::npos) m[item.substr(0, eq)] = item.substr(eq + 1);
        }
        return m;
    };
    const std::string stick = fs::path(v["stick.path"]).filename().string();
    const auto before = numbers("before"), removed = numbers("removed"), added = numbers("added");
    ASSERT_TRUE(before.count(stick)) << v["plug.before.numbers"];
    EXPECT_EQ(v["plug.removed"], "1");
    EXPECT_EQ(v["plug.added"], "1");
    auto withoutStick = before;
    withoutStick.erase(stick);
    EXPECT_EQ(removed, withoutStick);
    std::map<std::string, std::string> newcomers;
    for (const auto& [name, number] : added)
        if (!removed.count(name)) newcomers[name] = number;
    ASSERT_EQ(newcomers.size(), 1u) << v["plug.added.numbers"];
    EXPECT_EQ(newcomers.begin()->second, before.at(stick));
    for (const auto& [name, number] : removed) EXPECT_EQ(added.count(name) ? added.at(name) : "", number) << name;
    for (int n = 0; n < 6; ++n) {
        const std::string key = ".record." + std::to_string(n);
        EXPECT_EQ(v["plug.removed" + key], v["plug.before" + key]) << "drive " << n;
        EXPECT_EQ(v["plug.added" + key], v["plug.before" + key]) << "drive " << n;
    }

    // Both TRIMs reached the image: bytes 1-2 MiB and 3-4 MiB are holes, the
    // rest is data.
    const int fd = open(sata.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(lseek(fd, 0, SEEK_HOLE), 1 << 20);
    EXPECT_EQ(lseek(fd, 1 << 20, SEEK_DATA), 2 << 20);
    EXPECT_EQ(lseek(fd, 2 << 20, SEEK_HOLE), 3 << 20);
    EXPECT_EQ(lseek(fd, 3 << 20, SEEK_DATA), 4 << 20);
    EXPECT_EQ(lseek(fd, 4 << 20, SEEK_HOLE), static_cast<off_t>(kSataBytes));
    close(fd);
}

// The TRIM job through the service on the real kernel: an NTFS partition
// made here by mkntfs over data everywhere, files written into it, then
// mounted in the guest through ntfs-3g on the AHCI disk, whose TRIM punches
// holes in the image. Afterwards every hole of the partition must lie in
// clusters ntfscluster reports free, the files must check and no filler may
// be left.
TEST_F(QemuKernelPath, TrimJobThroughTheKernel) {
    if (auto why = MountSkipReason()) GTEST_SKIP() << *why;
    for (const char* tool : {"mkntfs", "ntfs-3g", "ntfscluster", "ntfsls", "md5sum"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    const fs::path image = work / "ntfs.img";
    const uint64_t offset = kNtfsStart * 512, bytes = kNtfsSectors * 512;
    ASSERT_TRUE(MakePartitionedImage(image, kNtfsDiskBytes, {{kNtfsStart, kNtfsSectors, "7", false}}));
    ASSERT_TRUE(FillRange(image, offset, bytes));
    std::map<std::string, std::string> sums;
    uint64_t clusterBytes = 0;
    {
        LoopDevice loop(image, offset, bytes);
        ASSERT_TRUE(loop.ok());
        ASSERT_TRUE(FormatNtfs(loop.path(), kNtfsStart));
        clusterBytes = NtfsClusterSize(loop.path());
        ASSERT_GT(clusterBytes, 0u);
        TestMount host(loop.path(), work / "host", TestMount::Kind::Ntfs);
        ASSERT_TRUE(host.ok());
        std::mt19937 gen(14);
        for (const auto& [name, size] : {std::pair<const char*, std::size_t>{"big.bin", 3 << 20},
                                         {"mid.bin", 700000}, {"small.bin", 5000}}) {
            std::vector<uint32_t> words(size / 4);
            for (auto& w : words) w = gen();
            std::ofstream(host.path() / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
            sums[name] = Md5(host.path() / name);
        }
    }

    BuildInitramfs(kTrimInit, {"crct10dif_generic", "crc64_rocksoft_generic", "ahci", "sd_mod", "fuse"}, {"ntfs-3g"});
    auto v = RunGuest(AhciDisk(image));
    SCOPED_TRACE("guest console:\n" + console);
    ASSERT_EQ(v["mount"], "0");
    ASSERT_EQ(v["trim.running"], "1");
    EXPECT_EQ(v["trim.analysis.start"], "2000");
    EXPECT_EQ(v["trim.analysis.ended"], "1");
    EXPECT_EQ(v["trim.analysis.count"], "1");
    EXPECT_EQ(v["trim.analysis.status.0"], "0") << "prepared: no failure, nothing sent yet";
    EXPECT_EQ(v["trim.analysis.layout"], "1");
    EXPECT_EQ(v["trim.sending.start"], "2000");
    EXPECT_EQ(v["trim.sending.ended"], "1");
    EXPECT_EQ(v["trim.sending.status.0"], "1000");
    EXPECT_NE(v["trim.sending.states"].find('3'), std::string::npos) << "the sending state was seen";
    EXPECT_EQ(v["trim.exit"], "0");
    ASSERT_EQ(v["umount"], "0");

    LoopDevice loop(image, offset, bytes);
    ASSERT_TRUE(loop.ok());
    uint64_t trimmed = 0;
    for (const auto& [first, last] : HoleClusterRuns(image, offset, bytes, clusterBytes)) {
        trimmed += last - first + 1;
        const auto out = RunTool({"ntfscluster", "-c", std::to_string(first) + "-" + std::to_string(last),
                                  loop.path().string()});
        EXPECT_NE(out.out.find("no inode found"), std::string::npos)
            << "trimmed clusters " << first << "-" << last << " in use:\n" << out.out;
    }
    EXPECT_GT(trimmed * clusterBytes, 16ull << 20) << "the filler's free space reached the disk as TRIM";
    const auto listing = RunTool({"ntfsls", loop.path().string()});
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.out.find("ZelSsd"), std::string::npos);
    TestMount again(loop.path(), work / "again", TestMount::Kind::Ntfs);
    ASSERT_TRUE(again.ok()) << "the volume still mounts";
    for (const auto& [name, sum] : sums) EXPECT_EQ(Md5(again.path() / name), sum) << name;
}

// The USB media requests on the real kernel: an AHCI disk, an NVMe disk, a
// fixed disk behind a USB bridge and a removable USB stick, each with a FAT
// volume mounted in the guest. Only the stick is listed; its volume is
// unmounted by the open and cannot be mounted again while the service holds
// the disk; the pattern written in 64-sector requests reaches the stick's
// image here byte for byte and nothing past it changes; after the close the
// guest's kernel lists the partition of the table the pattern carries.
TEST_F(QemuKernelPath, UsbMediaThroughTheKernel) {
    if (!HaveTool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat is not installed";
    const fs::path stickImage = work / "stick.img";
    ASSERT_TRUE(MakeFatDisk(work / "sata.img", kFatDiskBytes, "CARESATA"));
    ASSERT_TRUE(MakeFatDisk(work / "nvme.img", kFatDiskBytes, "CARENVME"));
    ASSERT_TRUE(MakeFatDisk(work / "usb.img", kFatDiskBytes, "CAREUSB"));
    ASSERT_TRUE(MakeFatDisk(stickImage, kUsbBytes, "CARESTICK"));
    const auto before = ReadFileBytes(stickImage, 0, kUsbBytes);

    BuildInitramfs(kUsbInit, {"crct10dif_generic", "crc64_rocksoft_generic", "ahci", "sd_mod", "nvme", "xhci_pci",
                              "usb_storage", "vfat", "nls_cp437", "nls_ascii", "nls_utf8"});
    std::vector<std::string> devices = AhciDisk(work / "sata.img");
    const std::vector<std::string> others = {
        "-drive", "if=none,id=n0,format=raw,file=" + (work / "nvme.img").string(),
        "-device", std::string("nvme,drive=n0,serial=") + kNvmeSerial,
        "-device", "qemu-xhci,id=xhci",
        "-drive", "if=none,id=u0,format=raw,file=" + (work / "usb.img").string(),
        "-device", "usb-storage,bus=xhci.0,drive=u0,removable=off",
        "-drive", "if=none,id=u1,format=raw,file=" + stickImage.string(),
        "-device", "usb-storage,bus=xhci.0,drive=u1,removable=on",
    };
    devices.insert(devices.end(), others.begin(), others.end());
    auto v = RunGuest(devices);
    SCOPED_TRACE("guest console:\n" + console);
    ASSERT_EQ(v["exit"], "0");
    int mounts = 0;
    for (const auto& [key, value] : v) {
        if (key.rfind("mount.", 0) != 0) continue;
        ++mounts;
        EXPECT_EQ(value, "0") << key;
    }
    EXPECT_EQ(mounts, 4) << "every disk's volume is mounted, so each one has a letter";

    // The guest's own view: one removable disk, the stick.
    std::string stick;
    for (const auto& [key, value] : v) {
        const auto dot = key.rfind(".removable");
        if (key.rfind("disk.", 0) != 0 || dot == std::string::npos || value != "1") continue;
        EXPECT_TRUE(stick.empty()) << "a second removable disk: " << key;
        stick = key.substr(5, dot - 5);
    }
    ASSERT_FALSE(stick.empty());
    EXPECT_EQ(v["disk." + stick + ".mounted"], "1");

    // The list: the stick alone, named and sized as sysfs has it, with the
    // one letter of its volume.
    ASSERT_EQ(v["usb.running"], "1");
    EXPECT_EQ(v["usb.list"], "6000");
    ASSERT_EQ(v["usb.list.count"], "1");
    EXPECT_EQ(v["usb.list.0.disk"], stick);
    EXPECT_EQ(v["usb.list.0.name"],
              v["disk." + stick + ".vendor"] + " " + v["disk." + stick + ".model"] + " USB Device");
    EXPECT_EQ(v["usb.list.0.last"], std::to_string(kUsbBytes / 512 - 1));
    EXPECT_EQ(v["usb.list.0.block"], "512");
    const uint32_t mask = static_cast<uint32_t>(std::stoul(v["usb.list.0.mask"]));
    EXPECT_EQ(std::popcount(mask), 1);
    EXPECT_GE(mask, 1u << 2) << "no A: or B:";

    // Open, write, close.
    EXPECT_EQ(v["usb.open"], "0");
    for (const auto& [key, value] : v) {
        if (key.rfind("usb.open.mounted.", 0) != 0) continue;
        EXPECT_EQ(value, key == "usb.open.mounted." + stick ? "0" : "1")
            << key << ": the open unmounts the stick's volume and no other";
    }
    EXPECT_EQ(v.count("usb.open.mounted." + stick), 1u);
    EXPECT_EQ(v["usb.open.mountagain"], std::to_string(EBUSY)) << "and keeps it from being mounted again";
    EXPECT_EQ(v["usb.write.requests"], "16");
    EXPECT_EQ(v["usb.write.last"], "40");
    EXPECT_EQ(v["usb.write.failed"], "0") << "first failure " << v["usb.write.first"];
    EXPECT_EQ(v["usb.close"], "6000");
    EXPECT_EQ(v["usb.close.partition.start"], std::to_string(guest::kUsbPatternPartitionStart))
        << "the close lets the kernel read the written partition table";
    EXPECT_EQ(v["usb.close.partition.size"], std::to_string(guest::kUsbPatternPartitionSectors));
    EXPECT_EQ(v["usb.readback"], "1") << "the guest reads the pattern back from the medium";
    EXPECT_EQ(v["usb.exit"], "0");

    const auto after = ReadFileBytes(stickImage, 0, kUsbBytes);
    const auto pattern = guest::UsbPattern();
    ASSERT_EQ(after.size(), before.size());
    std::vector<uint8_t> expected = before;
    std::copy(pattern.begin(), pattern.end(), expected.begin());
    EXPECT_EQ(FirstDifference(after, expected, 0, pattern.size()), -1) << "the pattern";
    EXPECT_EQ(FirstDifference(after, expected, pattern.size(), after.size()), -1) << "the rest of the stick";
}

// The short diagnostic scan through the service on the AHCI disk: the drive
// runs its own self-test, the job follows it to the end with 5000, and the
// disk's self-test log, read by smartctl in the guest, gains the entry.
TEST_F(QemuKernelPath, ScanThroughTheKernel) {
    SparseImage(work / "sata.img", kSataBytes);
    BuildInitramfs(kScanInit, {"crct10dif_generic", "crc64_rocksoft_generic", "ahci", "sd_mod"});
    auto v = RunGuest(AhciDisk(work / "sata.img"));
    SCOPED_TRACE("guest console:\n" + console);
    ASSERT_EQ(v["exit"], "0");
    ASSERT_EQ(v["scan.running"], "1");
    EXPECT_EQ(v["scan.start"], "2000");
    EXPECT_EQ(v["scan.ended"], "1");
    EXPECT_NE(v["scan.states"].find('6'), std::string::npos) << "the short scan's state was seen";
    EXPECT_EQ(v["scan.status"], "5000");
    EXPECT_EQ(v["scan.exit"], "0");
    if (decoders.count("smartctl")) {
        EXPECT_EQ(std::stoi(v["oracle.after.entries"]), std::stoi(v["oracle.before.entries"]) + 1);
        EXPECT_EQ(v["oracle.after.newest"], "Short offline|Completed without error|00%");
    }
}

}  // namespace
}  // namespace care::test
