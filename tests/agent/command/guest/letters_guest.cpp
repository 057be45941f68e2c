#include "letters_guest.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/usb_media_records.h"
#include "guest_common.h"
#include "link/carelink.h"
#include "platform/storage/storage.h"
#include "platform/volumes/volumes.h"

namespace care::guest {

namespace {

constexpr int kWaitPolls = 1200;   // 120 s of 100 ms: USB scans late under TCG on a busy host

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Polls `ready` until it holds or the bound runs out.
bool WaitUntil(const std::function<bool()>& ready) {
    for (int i = 0; i < kWaitPolls; ++i) {
        if (ready()) return true;
        usleep(100000);
    }
    return ready();
}

// The removable sd disks whose first partition the kernel has read, with
// its device node in place, as sysfs lists them.
std::set<std::string> Sticks() {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/sys/block", ec)) {
        const std::string disk = e.path().filename().string();
        if (disk.rfind("sd", 0) != 0 || FirstLine("/sys/block/" + disk + "/removable") != "1") continue;
        if (Exists("/sys/block/" + disk + "/" + disk + "1") && Exists("/dev/" + disk + "1")) out.insert(disk);
    }
    return out;
}

// Waits for a stick not in `known` and gives its name ("" when none came).
std::string WaitForNewStick(const std::set<std::string>& known) {
    std::string found;
    WaitUntil([&] {
        for (const auto& s : Sticks())
            if (!known.count(s)) found = s;
        return !found.empty();
    });
    return found;
}

// Mounts the disk's first partition as FAT at /mnt/<dir>; 0 or the errno.
int MountFirstPartition(const std::string& disk, const std::string& dir) {
    const std::string target = "/mnt/" + dir;
    mkdir("/mnt", 0755);
    mkdir(target.c_str(), 0755);
    return mount(("/dev/" + disk + "1").c_str(), target.c_str(), "vfat", 0, nullptr) == 0 ? 0 : errno;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string s;
    for (const auto& i : items) s += (s.empty() ? "" : ",") + i;
    return s;
}

// One blkid field of a device, probed afresh (no cache).
std::string Probe(const std::string& device, const std::string& field) {
    std::istringstream in(Run("blkid -p -c /dev/null -o value -s " + field + " " + device));
    std::string line;
    std::getline(in, line);
    return line;
}

// The letters of a mask: "DE" for bits 3 and 4.
std::string Letters(uint32_t mask) {
    std::string s;
    for (int k = 0; k < 26; ++k)
        if (mask & (1u << k)) s += static_cast<char>('A' + k);
    return s;
}

// What the volume code in this process, the running service and the
// guest's decoders say now.
void PutPhase(const std::string& phase, bool service) {
    const std::string k = "letters." + phase + ".";
    // The service's USB drive list: each stick with its letters as the
    // service process, which lists the volumes all along, gives them.
    if (service) {
        auto list = std::make_unique<_USB_DRIVE_LIST>();
        Put(k + "svc.list", SSDSVCGetUSBInfo(list.get()));
        std::vector<std::string> sticks;
        for (int i = 0; i < list->count && i < kUsbListCapacity; ++i)
            sticks.push_back(DiskOfPath(Text(list->entries[i], &_USB_DRIVE_INFO::devicePath)) + "=" +
                             Letters(static_cast<uint32_t>(list->entries[i].letterMask)));
        Put(k + "svc.sticks", Joined(sticks));
    }
    std::vector<std::string> volumes;
    for (const auto& v : platform::ListVolumes()) {
        const std::string part = v.devicePath.filename().string();
        volumes.push_back(std::string(1, v.letter) + "=" + part);
        Put(k + "id." + part, v.id);
        Put(k + "disknumber." + part, static_cast<long long>(v.diskNumber));
    }
    Put(k + "volumes", Joined(volumes));

    std::vector<std::string> numbers;
    for (const auto& d : platform::EnumeratePhysicalDrives())
        numbers.push_back(d.devicePath.substr(d.devicePath.rfind('/') + 1) + "=" + std::to_string(d.number));
    Put(k + "numbers", Joined(numbers));

    // The decoders: the kernel's own lists, and blkid on each stick.
    std::vector<std::string> partitions;
    std::istringstream proc(Run("cat /proc/partitions"));
    for (std::string line; std::getline(proc, line);) {
        std::istringstream f(line);
        std::string major, minor, blocks, name;
        if (f >> major >> minor >> blocks >> name && name.rfind("sd", 0) == 0) partitions.push_back(name);
    }
    Put(k + "partitions", Joined(partitions));
    std::vector<std::string> mounted;
    std::ifstream mounts("/proc/self/mounts");
    for (std::string device, rest; mounts >> device && std::getline(mounts, rest);)
        if (device.rfind("/dev/sd", 0) == 0) mounted.push_back(device.substr(5));
    Put(k + "mounted", Joined(mounted));
    for (const auto& s : Sticks()) {
        Put(k + "ptuuid." + s, Probe("/dev/" + s, "PTUUID"));
        Put(k + "fs." + s + "1", Probe("/dev/" + s + "1", "VERSION"));
        Put(k + "start." + s + "1", FirstLine("/sys/block/" + s + "/" + s + "1/start"));
    }
}

// With the fixed disk and the first stick mounted: the pull, the plug of
// the same stick and the plug of another.
void Steps(const std::string& first, bool service) {
    PutPhase("first", service);

    // Pulled while mounted: the kernel drops the disk but the mount keeps
    // its name in use.
    Put("letters.pull", 1);
    Put("letters.pulled", WaitUntil([&] { return !Exists("/sys/block/" + first); }) ? 1 : 0);
    PutPhase("pulled", service);

    // The same stick back: a new name.
    Put("letters.replug", 1);
    const std::string back = WaitForNewStick({});
    Put("letters.back", back);
    if (back.empty()) return;
    Put("letters.back.mount", MountFirstPartition(back, "back"));
    PutPhase("back", service);

    // The stale mount goes, which frees the old name; a different stick
    // then takes it.
    Put("letters.stale.umount", umount("/mnt/first") == 0 ? 0 : errno);
    Put("letters.plugother", 1);
    const std::string other = WaitForNewStick({back});
    Put("letters.other", other);
    if (other.empty()) return;
    Put("letters.other.mount", MountFirstPartition(other, "other"));
    PutPhase("other", service);
}

}  // namespace

void LettersChecks() {
    // The fixed disk and the first stick, both mounted.
    const bool fixed = WaitUntil([] { return Exists("/dev/sda1"); });
    std::string first;
    WaitUntil([&] {
        const auto sticks = Sticks();
        if (!sticks.empty()) first = *sticks.begin();
        return !first.empty();
    });
    Put("letters.fixed", fixed ? 1 : 0);
    Put("letters.first", first);
    if (!fixed || first.empty()) return;
    Put("letters.fixed.mount", MountFirstPartition("sda", "fixed"));
    Put("letters.first.mount", MountFirstPartition(first, "first"));

    // The service runs through every step, so its own memory of the
    // volumes lives across the pulls and plugs.
    pid_t service = 0;
    auto list = std::make_unique<_USB_DRIVE_LIST>();
    const bool running = StartService(service, [&] { return SSDSVCGetUSBInfo(list.get()); });
    Put("letters.svc.running", running ? 1 : 0);
    Steps(first, running);
    Put("letters.svc.exit", StopService(service));
}

}  // namespace care::guest
