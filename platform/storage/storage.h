// Physical drives: which devices are drives, their numbers, and which
// backend (the kernel, or the image-backed virtual drives) serves each. A
// drive keeps its number while it stays attached, whatever else comes or
// goes (drive_numbers.h); every process numbers the drives alike.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/device.h"

namespace care::platform {

struct PhysicalDriveEntry {
    uint32_t number = 0;
    bool isVirtual = false;
    std::string devicePath;   // /dev/sdX, or the virtual drive's image
};

namespace vdrive {
struct DriveListSnapshot;
struct ListedDrive;
}  // namespace vdrive

// The physical drives as found at one moment: real disks (unless the virtual
// drive list turns them off) and virtual drives, numbered. A pass that opens
// many drives or volumes finds them once and opens each from that finding,
// instead of listing and numbering every drive again for every open.
class PhysicalDrives {
public:
    // The drives present now.
    static std::shared_ptr<const PhysicalDrives> Find();

    // Every drive in number order. Numbers may have gaps where a drive went away.
    std::vector<PhysicalDriveEntry> Entries() const;
    bool Has(uint32_t number) const { return SlotOf(number) != nullptr; }

    // Drive `number` as found. NotFound when it was not there then, or when a
    // real disk under that name is no longer the one found; a virtual drive
    // taken off the list since refuses its commands (DeviceGone).
    std::unique_ptr<StorageDevice> Open(uint32_t number, IoError* error = nullptr) const;
    // A virtual drive by its image, else a kernel block device by path.
    std::unique_ptr<StorageDevice> OpenPath(std::string_view path, IoError* error = nullptr) const;

private:
    struct Slot {
        PhysicalDriveEntry entry;
        std::string disk;                              // kernel disk name; empty for a virtual drive
        std::string key;                               // the attachment the number belongs to
        const vdrive::ListedDrive* listed = nullptr;   // the virtual drive, in list_
    };

    const Slot* SlotOf(uint32_t number) const;
    std::unique_ptr<StorageDevice> OpenKernel(const std::filesystem::path& devicePath, IoError* error) const;
    std::unique_ptr<StorageDevice> OpenVirtual(const Slot& slot, IoError* error) const;

    std::filesystem::path listFile_;
    std::shared_ptr<const vdrive::DriveListSnapshot> list_;
    std::vector<Slot> slots_;   // in number order
};

// PhysicalDrives::Find()->Entries().
std::vector<PhysicalDriveEntry> EnumeratePhysicalDrives();

// A device path that is no Windows name: a virtual drive's image or a kernel
// block device (a disk or one of its partitions), with the drives found now.
std::unique_ptr<StorageDevice> OpenDevicePath(std::string_view path, IoError* error = nullptr);
// PhysicalDrives::Find()->Open(number).
std::unique_ptr<StorageDevice> OpenPhysicalDrive(uint32_t number, IoError* error = nullptr);

}  // namespace care::platform
