// Which backend serves a drive: physical drive numbers go first to the real
// disks (when the virtual drive list allows them) and then to the virtual
// drives of the list; device paths go to whichever backend owns them.
#include "platform/storage/storage.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/objects/roots.h"
#include "platform/storage/kernel/kernel_backend.h"
#include "platform/storage/virtual/virtual_disk.h"
#include "platform/storage/virtual/virtual_drives.h"

namespace care::platform {

namespace fs = std::filesystem;

namespace {

struct DriveSlot {
    PhysicalDriveEntry entry;
    std::optional<vdrive::VirtualDriveEntry> virtualEntry;
};

std::vector<DriveSlot> CollectDrives() {
    const fs::path list = VirtualDriveListPath();
    std::vector<DriveSlot> slots;
    uint32_t number = 0;
    if (vdrive::RealDrivesEnabled(list)) {
        for (const std::string& name : kernel::ListDisks())
            slots.push_back({PhysicalDriveEntry{number++, false, "/dev/" + name}, std::nullopt});
    }
    for (auto& v : vdrive::ListVirtualDrives(list))
        slots.push_back({PhysicalDriveEntry{number++, true, v.image.string()}, std::move(v)});
    return slots;
}

std::unique_ptr<StorageDevice> Fail(IoError* error, IoError e) {
    if (error) *error = e;
    return nullptr;
}

// Drive numbers of the real disks as they are numbered now.
kernel::DiskNumberLookup RealDiskNumbers() {
    return [](const std::string& disk) -> std::optional<uint32_t> {
        for (const DriveSlot& s : CollectDrives())
            if (!s.virtualEntry && s.entry.devicePath == "/dev/" + disk) return s.entry.number;
        return std::nullopt;
    };
}

std::unique_ptr<StorageDevice> OpenSlot(const DriveSlot& slot, IoError* error) {
    if (!slot.virtualEntry) return kernel::OpenBlockDevice(slot.entry.devicePath, RealDiskNumbers(), error);
    auto device = vdrive::OpenVirtualDrive(VirtualDriveListPath(), *slot.virtualEntry, error);
    // A virtual drive reports the number it has among all physical drives.
    if (auto* disk = dynamic_cast<vdrive::VirtualDisk*>(device.get())) disk->SetDeviceNumber(slot.entry.number);
    return device;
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
    for (auto& s : CollectDrives()) out.push_back(std::move(s.entry));
    return out;
}

std::unique_ptr<StorageDevice> OpenPhysicalDrive(uint32_t number, IoError* error) {
    for (const DriveSlot& s : CollectDrives())
        if (s.entry.number == number) return OpenSlot(s, error);
    return Fail(error, IoError::NotFound);
}

std::unique_ptr<StorageDevice> OpenDevicePath(std::string_view path, IoError* error) {
    if (path.empty()) return Fail(error, IoError::NotFound);
    // A virtual drive is named by its image.
    for (const DriveSlot& s : CollectDrives())
        if (s.virtualEntry && SameFile(s.virtualEntry->image, fs::path(path))) return OpenSlot(s, error);
    return kernel::OpenBlockDevice(fs::path(path), RealDiskNumbers(), error);
}

}  // namespace care::platform
