// Which backend serves a drive: physical drive numbers go first to the real
// disks (when the virtual drive list allows them) and then to the virtual
// drives of the list; device paths go to whichever backend owns them.
#include "platform/storage.h"

#include "platform/volumes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "platform/roots.h"
#include "platform/storage_kernel.h"
#include "platform/vdrive/virtual_disk.h"
#include "platform/vdrive/virtual_drives.h"

namespace care::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kPhysicalDrive = "PhysicalDrive";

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

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), s.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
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

std::unique_ptr<StorageDevice> OpenStorage(std::string_view path, IoError* error) {
    if (path.starts_with(kDevicePrefix)) {
        std::string_view rest = path.substr(kDevicePrefix.size());
        if (StartsWithNoCase(rest, kPhysicalDrive)) {
            rest.remove_prefix(kPhysicalDrive.size());
            uint32_t number = 0;
            const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
            if (ec != std::errc{} || end != rest.data() + rest.size() || rest.empty())
                return Fail(error, IoError::NotFound);
            return OpenPhysicalDrive(number, error);
        }
        if (rest.size() == 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0])))
            return OpenVolumeByLetter(static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0]))), error);
        return Fail(error, IoError::NotFound);
    }
    if (path.empty()) return Fail(error, IoError::NotFound);
    // A virtual drive is named by its image.
    for (const DriveSlot& s : CollectDrives())
        if (s.virtualEntry && SameFile(s.virtualEntry->image, fs::path(path))) return OpenSlot(s, error);
    return kernel::OpenBlockDevice(fs::path(path), RealDiskNumbers(), error);
}

std::optional<AtaSenseRegisters> AtaRegistersFromFixedSense(std::span<const uint8_t> sense) {
    if (sense.size() < 12 || ((sense[0] & 0x7F) != 0x70 && (sense[0] & 0x7F) != 0x71)) return std::nullopt;
    AtaSenseRegisters r;
    // INFORMATION: Error, Status, Device, Count(7:0); COMMAND-SPECIFIC
    // INFORMATION: EXTEND and upper-bytes flags, LBA(7:0), (15:8), (23:16).
    r.current = {sense[3], sense[6], sense[9], sense[10], sense[11], sense[5], sense[4], 0};
    r.extend = (sense[8] & 0x80) != 0;
    return r;
}

std::optional<AtaSenseRegisters> AtaRegistersFromSense(std::span<const uint8_t> sense) {
    if (sense.size() < 8) return std::nullopt;
    const uint8_t code = sense[0] & 0x7F;
    if (code == 0x72 || code == 0x73) {
        const std::size_t end = std::min<std::size_t>(sense.size(), 8u + sense[7]);
        for (std::size_t i = 8; i + 2 <= end; i += 2u + sense[i + 1]) {
            if (sense[i] != 0x09 || sense[i + 1] < 0x0C || i + 14 > end) continue;
            // ATA Status Return descriptor.
            const uint8_t* d = sense.data() + i;
            AtaSenseRegisters r;
            r.extend = (d[2] & 0x01) != 0;
            r.current = {d[3], d[5], d[7], d[9], d[11], d[12], d[13], 0};
            if (r.extend) r.previous = {0, d[4], d[6], d[8], d[10], 0, 0, 0};
            return r;
        }
        return std::nullopt;
    }
    const bool recovered = sense.size() >= 14 && (sense[2] & 0x0F) == 0x01 && sense[12] == 0x00 && sense[13] == 0x1D;
    if ((code == 0x70 || code == 0x71) && recovered) return AtaRegistersFromFixedSense(sense);
    return std::nullopt;
}

}  // namespace care::platform
