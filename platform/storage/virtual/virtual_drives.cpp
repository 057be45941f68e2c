/*
 * Turns the drive list file into drive entries and opens one entry as a storage device.
 * ListVirtualDrives scans the fixed section numbers and fills in only each entry's section and
 * image. OpenVirtualDrive then loads that section's full config, lets the entry's image path
 * replace the configured one, opens a VirtualDisk and applies a device number only when the caller
 * set one. RealDrivesEnabled reads one switch from the same file.
 */
#include "platform/storage/virtual/virtual_drives.h"

#include <string>

#include "platform/settings/profile.h"
#include "platform/objects/roots.h"
#include "platform/storage/virtual/drive_config.h"
#include "platform/storage/virtual/virtual_disk.h"

namespace care::platform::vdrive {
namespace {

constexpr int kMaxDrives = 64;

}  // namespace

std::vector<VirtualDriveEntry> ListVirtualDrives(const std::filesystem::path& listFile) {
    // Sections [Drive0] .. [Drive63], in number order; a gap does not end
    // the list.
    std::vector<VirtualDriveEntry> drives;
    const ProfileSnapshot file = ProfileSnapshot::Load(listFile);
    for (int n = 0; n < kMaxDrives; ++n) {
        std::string section = "Drive" + std::to_string(n);
        // A section with no keys counts as absent, so a missing [Drive2] does not stop [Drive3]
        // from being listed.
        if (file.Keys(section).empty()) continue;
        VirtualDriveEntry e;
        e.section = section;
        // Without an Image key the name defaults to the section name plus .img, e.g. Drive3.img,
        // and is then passed through ResolveListPath with the list file.
        e.image = ResolveListPath(listFile, file.String(section, "Image", section + ".img"));
        drives.push_back(std::move(e));
    }
    return drives;
}

bool RealDrivesEnabled(const std::filesystem::path& listFile) {
    // The default is 0 when CareRoot gives a value and 1 otherwise; any nonzero value in the file
    // turns real drives on.
    int def = CareRoot() ? 0 : 1;
    return ReadProfileInt(listFile, "VirtualDrives", "RealDrives", def) != 0;
}

std::unique_ptr<StorageDevice> OpenVirtualDrive(const std::filesystem::path& listFile, const VirtualDriveEntry& entry,
                                                IoError* error) {
    auto config = LoadDriveConfig(listFile, entry.section, error);
    if (!config) return nullptr;
    // An empty entry image keeps the path that the section's config gave.
    if (!entry.image.empty()) config->image = entry.image;
    auto disk = VirtualDisk::Open(std::move(*config), SystemDriveClock(), error);
    // A null disk is returned as it is, so the caller sees the failure through the null pointer
    // and *error.
    if (disk && entry.deviceNumber) disk->SetDeviceNumber(*entry.deviceNumber);
    return disk;
}

}  // namespace care::platform::vdrive
