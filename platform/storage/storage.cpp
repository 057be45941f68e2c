// Which backend serves a drive, and the drives' numbers. Real disks (when the
// virtual drive list allows them) and the list's virtual drives are numbered
// together through the shared table of drive_numbers.h, so a number stays
// with its device while others come and go. One finding of the devices
// present serves a whole listing, an open, or a pass that opens many: the
// kernel's disks are read from sysfs once, the virtual drive list comes from
// its cache, the numbers are updated once.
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

std::unique_ptr<StorageDevice> Fail(IoError* error, IoError e) {
    if (error) *error = e;
    return nullptr;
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

std::shared_ptr<const PhysicalDrives> PhysicalDrives::Find() {
    auto found = std::make_shared<PhysicalDrives>();
    PhysicalDrives& drives = *found;
    drives.listFile_ = VirtualDriveListPath();
    drives.list_ = vdrive::CurrentDriveList(drives.listFile_);

    std::vector<std::string> keys;
    std::vector<Slot> present;
    if (drives.list_->realDrives) {
        for (const std::string& name : kernel::ListDisks()) {
            keys.push_back(KernelKey(name));
            present.push_back({PhysicalDriveEntry{0, false, "/dev/" + name}, name, keys.back(), nullptr});
        }
    }
    for (const auto& d : drives.list_->drives) {
        keys.push_back(d.key);
        present.push_back({PhysicalDriveEntry{0, true, d.entry.image.string()}, {}, d.key, &d});
    }
    for (const NumberedDevice& n : UpdateDriveNumberTable(ObjectDir() / "drive-numbers", keys)) {
        Slot& slot = present[static_cast<std::size_t>(std::find(keys.begin(), keys.end(), n.key) - keys.begin())];
        slot.entry.number = n.number;
        drives.slots_.push_back(slot);
    }
    return found;
}

std::vector<PhysicalDriveEntry> PhysicalDrives::Entries() const {
    std::vector<PhysicalDriveEntry> out;
    for (const Slot& s : slots_) out.push_back(s.entry);
    return out;
}

const PhysicalDrives::Slot* PhysicalDrives::SlotOf(uint32_t number) const {
    for (const Slot& s : slots_)
        if (s.entry.number == number) return &s;
    return nullptr;
}

std::unique_ptr<StorageDevice> PhysicalDrives::OpenKernel(const fs::path& devicePath, IoError* error) const {
    // Drive numbers of the real disks found.
    std::vector<std::pair<std::string, uint32_t>> numbers;
    for (const Slot& s : slots_)
        if (!s.listed) numbers.emplace_back(s.disk, s.entry.number);
    const auto numberOf = [numbers](const std::string& disk) -> std::optional<uint32_t> {
        for (const auto& [name, number] : numbers)
            if (name == disk) return number;
        return std::nullopt;
    };
    return kernel::OpenBlockDevice(devicePath, numberOf, error);
}

std::unique_ptr<StorageDevice> PhysicalDrives::OpenVirtual(const Slot& slot, IoError* error) const {
    if (!slot.listed->config) return Fail(error, slot.listed->error);
    auto disk = vdrive::VirtualDisk::Open(*slot.listed->config, vdrive::SystemDriveClock(), error);
    if (!disk) return nullptr;
    // A virtual drive reports the number it has among all physical drives,
    // and is gone once the list no longer names it.
    disk->SetDeviceNumber(slot.entry.number);
    disk->SetPresence(vdrive::DrivePresence(listFile_, slot.listed->key));
    return disk;
}

std::unique_ptr<StorageDevice> PhysicalDrives::Open(uint32_t number, IoError* error) const {
    const Slot* slot = SlotOf(number);
    if (!slot) return Fail(error, IoError::NotFound);
    if (slot->listed) return OpenVirtual(*slot, error);
    // The name may have passed to another disk since the drives were found.
    if (KernelKey(slot->disk) != slot->key) return Fail(error, IoError::NotFound);
    return OpenKernel(slot->entry.devicePath, error);
}

std::unique_ptr<StorageDevice> PhysicalDrives::OpenPath(std::string_view path, IoError* error) const {
    if (path.empty()) return Fail(error, IoError::NotFound);
    // A virtual drive is named by its image.
    for (const Slot& s : slots_)
        if (s.listed && SameFile(s.listed->entry.image, fs::path(path))) return OpenVirtual(s, error);
    return OpenKernel(fs::path(path), error);
}

std::vector<PhysicalDriveEntry> EnumeratePhysicalDrives() { return PhysicalDrives::Find()->Entries(); }

std::unique_ptr<StorageDevice> OpenPhysicalDrive(uint32_t number, IoError* error) {
    return PhysicalDrives::Find()->Open(number, error);
}

std::unique_ptr<StorageDevice> OpenDevicePath(std::string_view path, IoError* error) {
    return PhysicalDrives::Find()->OpenPath(path, error);
}

}  // namespace care::platform
