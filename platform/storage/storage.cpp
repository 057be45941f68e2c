// Which backend serves a drive, and the drives' numbers. Real disks (when the
// virtual drive list allows them) and the list's virtual drives are numbered
// together through the shared table of drive_numbers.h, so a number stays
// with its device while others come and go. One snapshot of the devices
// present serves a whole listing or open: the kernel's disks are read from
// sysfs once, the virtual drive list comes from its cache.
#include "platform/storage/storage.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/objects/roots.h"
#include "platform/storage/drive_numbers.h"
#include "platform/storage/kernel/kernel_backend.h"
#include "platform/storage/virtual/drive_clock.h"
#include "platform/storage/virtual/drive_list_cache.h"
#include "platform/storage/virtual/virtual_disk.h"

namespace care::platform {

namespace fs = std::filesystem;

namespace {

struct DriveSlot {
    PhysicalDriveEntry entry;
    std::string disk;                              // kernel disk name; empty for a virtual drive
    const vdrive::ListedDrive* listed = nullptr;   // the virtual drive, in the snapshot's list
};

struct Snapshot {
    fs::path listFile;
    std::shared_ptr<const vdrive::DriveListSnapshot> list;
    std::vector<DriveSlot> slots;   // in number order

    const DriveSlot* ByNumber(uint32_t number) const {
        for (const auto& s : slots)
            if (s.entry.number == number) return &s;
        return nullptr;
    }
};

std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// One attachment of a kernel disk: its name, device number and the kernel's
// sequence number of the disk (new for every disk that appears, where the
// kernel has it), so a different disk that reuses the name is a new device.
std::string KernelKey(const std::string& disk) {
    const fs::path block = fs::path("/sys/block") / disk;
    return "kernel:" + disk + ":" + FirstLine(block / "dev") + ":" + FirstLine(block / "diskseq");
}

Snapshot TakeSnapshot() {
    Snapshot snap;
    snap.listFile = VirtualDriveListPath();
    snap.list = vdrive::CurrentDriveList(snap.listFile);

    std::vector<std::string> keys;
    std::vector<DriveSlot> found;
    if (snap.list->realDrives) {
        for (const std::string& name : kernel::ListDisks()) {
            keys.push_back(KernelKey(name));
            found.push_back({PhysicalDriveEntry{0, false, "/dev/" + name}, name, nullptr});
        }
    }
    for (const auto& d : snap.list->drives) {
        keys.push_back(d.key);
        found.push_back({PhysicalDriveEntry{0, true, d.entry.image.string()}, {}, &d});
    }
    for (const NumberedDevice& n : UpdateDriveNumberTable(ObjectDir() / "drive-numbers", keys)) {
        const auto at = std::find(keys.begin(), keys.end(), n.key) - keys.begin();
        found[static_cast<std::size_t>(at)].entry.number = n.number;
        snap.slots.push_back(found[static_cast<std::size_t>(at)]);
    }
    return snap;
}

std::unique_ptr<StorageDevice> Fail(IoError* error, IoError e) {
    if (error) *error = e;
    return nullptr;
}

// Drive numbers of the real disks in the snapshot.
kernel::DiskNumberLookup RealDiskNumbers(const Snapshot& snap) {
    std::vector<std::pair<std::string, uint32_t>> numbers;
    for (const auto& s : snap.slots)
        if (!s.listed) numbers.emplace_back(s.disk, s.entry.number);
    return [numbers](const std::string& disk) -> std::optional<uint32_t> {
        for (const auto& [name, number] : numbers)
            if (name == disk) return number;
        return std::nullopt;
    };
}

std::unique_ptr<StorageDevice> OpenSlot(const Snapshot& snap, const DriveSlot& slot, IoError* error) {
    if (!slot.listed) return kernel::OpenBlockDevice(slot.entry.devicePath, RealDiskNumbers(snap), error);
    if (!slot.listed->config) return Fail(error, slot.listed->error);
    auto disk = vdrive::VirtualDisk::Open(*slot.listed->config, vdrive::SystemDriveClock(), error);
    if (!disk) return nullptr;
    // A virtual drive reports the number it has among all physical drives,
    // and is gone once the list no longer names it.
    disk->SetDeviceNumber(slot.entry.number);
    disk->SetPresence(vdrive::DrivePresence(snap.listFile, slot.listed->key));
    return disk;
}

// Same file, or the same path when the image does not exist yet (a virtual
// drive creates its image on first open).
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) return true;
    const fs::path ca = fs::weakly_canonical(a, ec);
    if (ec) return false;
    const fs::path cb = fs::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

}  // namespace

std::vector<PhysicalDriveEntry> EnumeratePhysicalDrives() {
    std::vector<PhysicalDriveEntry> out;
    for (auto& s : TakeSnapshot().slots) out.push_back(std::move(s.entry));
    return out;
}

std::unique_ptr<StorageDevice> OpenPhysicalDrive(uint32_t number, IoError* error) {
    const Snapshot snap = TakeSnapshot();
    const DriveSlot* slot = snap.ByNumber(number);
    if (!slot) return Fail(error, IoError::NotFound);
    return OpenSlot(snap, *slot, error);
}

std::unique_ptr<StorageDevice> OpenDevicePath(std::string_view path, IoError* error) {
    if (path.empty()) return Fail(error, IoError::NotFound);
    const Snapshot snap = TakeSnapshot();
    // A virtual drive is named by its image.
    for (const DriveSlot& s : snap.slots)
        if (s.listed && SameFile(s.listed->entry.image, fs::path(path))) return OpenSlot(snap, s, error);
    return kernel::OpenBlockDevice(fs::path(path), RealDiskNumbers(snap), error);
}

}  // namespace care::platform
