/*
 * Exercises the service's USB path. Each disk's sysfs identity and mount state is printed,
 * careagent is started and its USB drive list fetched. The first listed disk that sysfs marks
 * removable becomes the stick. With the stick opened through the service, the code checks which
 * volumes are still mounted and whether the stick's volume can be mounted again, then writes the
 * shared pattern in chunks. It closes the disk, then reads the partition the kernel now lists and
 * reads the pattern back with direct I/O. The open must come before the writes, and the close
 * before the readback.
 */
#include "usb_guest.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "common/usb_media_records.h"
#include "guest_common.h"
#include "link/carelink.h"
#include "platform/settings/text.h"
#include "platform/storage/device.h"
#include "platform/storage/storage.h"
#include "platform/volumes/device_path.h"
#include "usb_pattern.h"

namespace care::guest {

namespace {

// The disk's first partition as the guest names it (sdb1, nvme0n1p1).
std::string FirstPartition(const std::string& disk) {
    // A disk name ending in a digit takes a "p" before the partition number: nvme0n1 gives
    // nvme0n1p1, sdb gives sdb1. Gives "" when sysfs has no such partition.
    const std::string numbered = disk + (std::isdigit(static_cast<unsigned char>(disk.back())) ? "p1" : "1");
    struct stat st {};
    return stat(("/sys/block/" + disk + "/" + numbered).c_str(), &st) == 0 ? numbered : std::string();
}

bool Mounted(const std::string& partition) {
    std::ifstream mounts("/proc/self/mounts");
    // Only the first field of each mount line, the source device, is compared.
    for (std::string device, rest; mounts >> device && std::getline(mounts, rest);)
        if (device == "/dev/" + partition) return true;
    return false;
}

// Mounting the stick's volume again while the service holds the disk: the
// errno (0 if it mounted, which is then undone).
int MountAgain(const std::string& partition) {
    // A mkdir failure, such as the directory already existing, is ignored; only the mount's
    // outcome is reported.
    mkdir("/mnt/again", 0700);
    // A successful mount is undone at once, so the volume is not left mounted while the pattern is
    // written.
    if (mount(("/dev/" + partition).c_str(), "/mnt/again", "vfat", 0, nullptr) == 0) {
        umount("/mnt/again");
        return 0;
    }
    return errno;
}

// Writes the pattern in requests of at most 64 sectors.
void WritePattern() {
    const auto pattern = UsbPattern();
    int requests = 0, failed = 0, firstFailure = 0, last = 0;
    // Steps through the pattern in kUsbRequestSectors chunks, shortening the last one to what
    // remains: with 100 sectors and 64 per request, the counts are 64 and then 36, and last ends
    // as 36.
    for (uint32_t lba = 0; lba < kUsbPatternSectors; lba += kUsbRequestSectors) {
        const auto count = static_cast<uint16_t>(std::min<uint32_t>(kUsbRequestSectors, kUsbPatternSectors - lba));
        // The sector number is widened to size_t before being multiplied by 512 to give the byte
        // offset.
        const int rc = SSDSVCWriteUSB(lba, count, pattern.data() + std::size_t{lba} * 512);
        ++requests;
        // Every failure is counted, but only the first failing code is kept.
        if (rc != 0 && failed++ == 0) firstFailure = rc;
        last = count;
    }
    Put("usb.write.requests", requests);
    Put("usb.write.last", last);
    Put("usb.write.failed", failed);
    Put("usb.write.first", firstFailure);
}

// Reads the pattern's sectors back past the page cache: 1 when the guest's
// block layer finds the pattern on the medium.
int ReadBack(const std::string& disk) {
    const auto pattern = UsbPattern();
    // O_DIRECT bypasses the page cache so the medium itself is read, which needs an aligned
    // buffer, hence aligned_alloc with 4096.
    const int fd = open(("/dev/" + disk).c_str(), O_RDONLY | O_DIRECT);
    if (fd < 0) return 0;
    std::unique_ptr<void, decltype(&std::free)> buffer(std::aligned_alloc(4096, pattern.size()), &std::free);
    const ssize_t n = pread(fd, buffer.get(), pattern.size(), 0);
    close(fd);
    // Gives 1 only for a full-length read matching the pattern byte for byte; an open failure or a
    // short read gives 0.
    return n == static_cast<ssize_t>(pattern.size()) && std::memcmp(buffer.get(), pattern.data(), pattern.size()) == 0;
}

}  // namespace

void UsbMediaChecks() {
    for (const auto& d : platform::EnumeratePhysicalDrives()) {
        const std::string disk = Name(d.devicePath), sys = "/sys/block/" + disk;
        const std::string k = "disk." + disk + ".";
        Put(k + "number", d.number);
        Put(k + "removable", FirstLine(sys + "/removable"));
        Put(k + "vendor", FirstLine(sys + "/device/vendor"));
        Put(k + "model", FirstLine(sys + "/device/model"));
        // A disk without a first partition yields an empty name, which matches no mount line.
        Put(k + "mounted", Mounted(FirstPartition(disk)) ? 1 : 0);
    }

    auto list = std::make_unique<_USB_DRIVE_LIST>();
    pid_t service = 0;
    const bool running = StartService(service, [&] { return SSDSVCGetUSBInfo(list.get()); });
    Put("usb.running", running ? 1 : 0);
    // The child is still stopped and reaped even though it never answered.
    if (!running) {
        StopService(service);
        return;
    }

    Put("usb.list", SSDSVCGetUSBInfo(list.get()));
    const int count = list->count;
    Put("usb.list.count", count);
    std::string stick, stickPath;
    uint32_t stickMask = 0;
    // Entries beyond kUsbListCapacity are ignored even when count is larger.
    for (int i = 0; i < count && i < kUsbListCapacity; ++i) {
        const _USB_DRIVE_INFO& e = list->entries[i];
        const std::string path = Text(e, &_USB_DRIVE_INFO::devicePath), disk = DiskOfPath(path);
        const std::string k = "usb.list." + std::to_string(i) + ".";
        Put(k + "disk", disk);
        Put(k + "name", Text(e, &_USB_DRIVE_INFO::friendlyName));
        Put(k + "last", e.lastSector);
        Put(k + "block", e.blockLength);
        Put(k + "mask", e.letterMask);
        // The first entry whose disk sysfs marks removable becomes the stick; a "none" disk has no
        // removable file and is never picked.
        if (stick.empty() && FirstLine("/sys/block/" + disk + "/removable") == "1") {
            stick = disk;
            stickPath = path;
            stickMask = e.letterMask;
        }
    }

    if (!stick.empty()) {
        const std::string partition = FirstPartition(stick);
        // The path goes back as UTF-16, with the letter mask the list gave for that entry.
        Put("usb.open", SSDSVCOpenUSB(platform::Utf8ToUtf16(stickPath).c_str(), static_cast<int>(stickMask)));
        // Only the stick's volume goes.
        for (const auto& d : platform::EnumeratePhysicalDrives()) {
            const std::string disk = Name(d.devicePath);
            Put("usb.open.mounted." + disk, Mounted(FirstPartition(disk)) ? 1 : 0);
        }
        Put("usb.open.mountagain", MountAgain(partition));
        WritePattern();
        Put("usb.close", SSDSVCCloseUSB());
        // Once the disk is closed the kernel lists the partition of the
        // written table, no longer the old one.
        const std::string written = "/sys/block/" + stick + "/" + FirstPartition(stick);
        Put("usb.close.partition.start", FirstLine(written + "/start"));
        Put("usb.close.partition.size", FirstLine(written + "/size"));
        // The readback comes only after the close.
        Put("usb.readback", ReadBack(stick));
    }
    Put("usb.exit", StopService(service));
}

}  // namespace care::guest
