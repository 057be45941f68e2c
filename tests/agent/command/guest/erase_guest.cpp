#include "erase_guest.h"

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/operation_probe.h"
#include "guest_common.h"
#include "link/carelink.h"
#include "platform/storage/storage.h"
#include "platform/volumes/volumes.h"

namespace care::guest {

namespace {

constexpr int kStarted = 2000;
constexpr int kJobBusy = 2005;
constexpr int kEraseSeconds = 30;
constexpr int kResultPolls = 3000;   // 10 minutes of 200 ms
constexpr char kLogFolder[] = "/tmp/care/logs";   // the task log under the guest's CARE_ROOT

struct Disk {
    int number = -1;
    std::string name;        // sda, nvme0n1
    std::string partition;   // sda1, nvme0n1p1
};

bool Mounted(const std::string& partition) {
    std::ifstream mounts("/proc/self/mounts");
    for (std::string device, rest; mounts >> device && std::getline(mounts, rest);)
        if (device == "/dev/" + partition) return true;
    return false;
}

// The letters of the mounted volumes on the disk, as the volume layer
// gives them (and the service will find them).
uint32_t LettersOf(const Disk& disk) {
    uint32_t mask = 0;
    for (const auto& v : platform::ListVolumes())
        if (static_cast<int>(v.diskNumber) == disk.number) mask |= 1u << (v.letter - 'A');
    return mask;
}

// hdparm's model, its "Security:" block joined with '|' ("absent" without
// one), and whether a line of it says the feature set is supported (hdparm
// writes "supported" alone then, "not supported" otherwise).
void PutHdparmSecurity(const std::string& key, const std::string& device) {
    std::istringstream in(Run("hdparm -I " + device));
    std::string block;
    bool inBlock = false, found = false, supported = false;
    for (std::string line; std::getline(in, line);) {
        // The model shows that hdparm read this disk's IDENTIFY at all.
        const auto model = line.find("Model Number:");
        if (model != std::string::npos) {
            const auto first = line.find_first_not_of(" \t", model + 13);
            Put(key + ".model",
                first == std::string::npos ? "" : line.substr(first, line.find_last_not_of(" \t") - first + 1));
        }
        if (line.rfind("Security:", 0) == 0) {
            inBlock = found = true;
            continue;
        }
        if (!inBlock) continue;
        if (line.empty() || (line[0] != '\t' && line[0] != ' ')) break;
        std::istringstream words(line);
        std::string all, w;
        while (words >> w) all += (all.empty() ? "" : " ") + w;
        supported = supported || all == "supported";
        block += (block.empty() ? "" : "|") + all;
    }
    Put(key + ".block", found ? block : "absent");
    Put(key + ".supported", supported ? 1 : 0);
}

// IDENTIFY words 82 (bit 1: security feature set) and 128 (security
// status) as the service reads them.
void PutServiceSecurity(const std::string& key, int drive) {
    std::array<uint8_t, 512> id{};
    const int rc = SSDSVCGetIdentify(drive, id.data());
    Put(key + ".identify", rc);
    if (rc != 0) return;
    Put(key + ".word82.security", (id[164] >> 1) & 1);
    Put(key + ".word128", id[256] | id[257] << 8);
}

// The newest task-log entry file (the names order by time and counter):
// its Function, Letter and Result. The file is read itself: the store's
// list only shows drives of the suite's drive list, which QEMU's are not.
void PutNewestLog(const std::string& key) {
    std::string newest;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(kLogFolder, ec))
        if (e.path().extension() == ".log") newest = std::max(newest, e.path().string());
    Put(key + ".file", newest.empty() ? "none" : std::filesystem::path(newest).filename().string());
    std::ifstream in(newest);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = line.substr(0, eq);
        if (name == "Function" || name == "Letter" || name == "Result")
            Put(key + "." + std::string(1, static_cast<char>(std::tolower(name[0]))) + name.substr(1),
                line.substr(eq + 1));
    }
}

// Request 19, then request 22 until the erase no longer runs.
void RunErase(const std::string& phase, const Disk& sata, const Disk& nvme, uint32_t mask, int mode) {
    const std::string k = "erase." + phase + ".";
    Put(k + "mask", mask);
    int rc = kJobBusy;
    // The job frame gives its slot back an instant after the previous job ended.
    for (int i = 0; i < 50 && rc == kJobBusy; ++i) {
        rc = SSDSVCEraseUnit(sata.number, static_cast<int>(mask), mode, kEraseSeconds);
        if (rc == kJobBusy) usleep(100000);
    }
    Put(k + "start", rc);
    if (rc != kStarted) return;
    int running = 1, result = -1;
    for (int i = 0; i < kResultPolls && running != 0; ++i) {
        result = SSDSVCEraseUnitResult(&running);
        if (running != 0) usleep(200000);
    }
    Put(k + "running", running);
    Put(k + "result", result);
    // The job's objects go an instant after request 22 shows it ended, and
    // the drive requests are refused until the erase's one has: a program
    // asks for none before (the desk's drive dialogs wait for it too).
    for (int i = 0; i < 50 && IsDestructiveWorkInProgress(); ++i) usleep(100000);
    PutNewestLog(k + "log");
    Put(k + "mounted.sata", Mounted(sata.partition) ? 1 : 0);
    Put(k + "mounted.nvme", Mounted(nvme.partition) ? 1 : 0);
}

}  // namespace

void EraseChecks() {
    Disk sata, nvme;
    for (const auto& d : platform::EnumeratePhysicalDrives()) {
        const std::string name = d.devicePath.substr(d.devicePath.rfind('/') + 1);
        Disk& disk = name.rfind("nvme", 0) == 0 ? nvme : sata;
        disk = {static_cast<int>(d.number), name, name + (name.rfind("nvme", 0) == 0 ? "p1" : "1")};
    }
    Put("erase.sata.disk", sata.name);
    Put("erase.nvme.disk", nvme.name);
    if (sata.number < 0 || nvme.number < 0) return;
    const uint32_t sataMask = LettersOf(sata), nvmeMask = LettersOf(nvme);
    Put("erase.sata.letters", sataMask);
    Put("erase.nvme.letters", nvmeMask);
    PutHdparmSecurity("oracle.before.security", "/dev/" + sata.name);

    pid_t service = 0;
    int status[7] = {};
    const bool running = StartService(service, [&] { return SSDSVCTrimGetStatus(status); });
    Put("erase.running", running ? 1 : 0);
    if (running) {
        PutServiceSecurity("erase.before", sata.number);
        // The NVMe disk's letter alone: the AHCI disk's volume is left out.
        RunErase("othermask", sata, nvme, nvmeMask, 1);
        RunErase("security", sata, nvme, sataMask, 1);
        PutServiceSecurity("erase.after", sata.number);
        PutHdparmSecurity("oracle.after.security", "/dev/" + sata.name);
        // Mounted again (read-only, as before) for the sanitize run.
        const int again = mount(("/dev/" + sata.partition).c_str(), ("/mnt/" + sata.partition).c_str(), "vfat",
                                MS_RDONLY, nullptr);
        Put("erase.remount", again == 0 ? 0 : errno);
        RunErase("sanitize", sata, nvme, LettersOf(sata), 4);
    }
    Put("erase.exit", StopService(service));
}

}  // namespace care::guest
