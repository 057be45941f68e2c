#include "agent/host/drive_table.h"

#include <chrono>
#include <cstring>
#include <filesystem>

#include "agent/command/ata_features.h"
#include "agent/command/drive_access.h"
#include "agent/command/drive_identify.h"
#include "agent/jobs/overprov/over_prov_file.h"
#include "agent/host/service_app.h"
#include "agent/host/system_settings.h"
#include "common/app_settings.h"
#include "platform/volumes/volume_table.h"

namespace care::host {

namespace {

using namespace std::chrono_literals;

// Holds the device semaphore for a scope when it could be taken in time.
class DeviceLock {
public:
    DeviceLock(CZelSSDSvcApp& app, std::chrono::milliseconds wait) : app_(app) {
        if (app_.deviceSemaphore) {
            const auto r = app_.deviceSemaphore->Wait(wait);
            held_ = r == platform::WaitResult::Signaled;
        }
    }
    ~DeviceLock() {
        if (held_) app_.deviceSemaphore->Release();
    }
    explicit operator bool() const { return held_; }

private:
    CZelSSDSvcApp& app_;
    bool held_ = false;
};

// Where the reservation file of a volume lies: its mount point and the
// [App] SSDOverProv name.
std::filesystem::path ReservationFile(const platform::VolumeTable& volumes, int letterIndex, const std::string& name) {
    if (name.empty()) return {};
    const platform::Volume* volume = volumes.Find(static_cast<char>('A' + letterIndex));
    if (!volume) return {};
    return volume->mountPoint / name;
}

}  // namespace

bool RefreshDriveList(CZelSSDSvcApp& app) {
    DeviceLock lock(app, 100ms);
    if (!lock) return false;

    // The volumes, their letters and the USB device list are read once for
    // the whole refresh and handed to every drive.
    const DriveEnvironment environment = SnapshotDriveEnvironment();
    DriveTable& table = app.table;
    app.logicalDriveMask = environment.sources->volumes->LogicalDrives();
    std::memset(table.drives.data(), 0, sizeof(_DRIVE_INFO) * table.drives.size());
    table.volumes.clear();

    CDriveAccess access(environment);
    for (int i = 0; i < kMaxDrives; ++i) {
        // A number with no drive could not be opened: its record stays zero.
        if (!DrivePresent(environment, i)) continue;
        if (GetDriveInfo(access, i, table.drives[i], environment) == 0 && table.drives[i].listIndex != 0)
            GetDrivePartitions(access, i, table.volumes, environment);
    }
    ApplyDipmToAllDrives(app, ReadDipmSetting(), environment);
    return true;
}

void RefreshOverProvHolders(CZelSSDSvcApp& app, bool closeFirst) {
    DeviceLock lock(app, 500ms);
    if (!lock) return;
    DriveTable& table = app.table;
    auto slotOf = [](const _DEVICE_PARTITION& p) { return p.volume.letterIndex; };

    if (closeFirst) {
        for (const auto& p : table.volumes) {
            const int letter = slotOf(p);
            if (letter >= 0 && letter < kHolderSlots) table.holders[letter].Close();
        }
    } else if (app.job.Running()) {
        return;
    }

    const std::string name = GetAppIniString("SSDOverProv");
    const platform::VolumeTable volumes = platform::VolumeTable::Read();
    for (const auto& p : table.volumes) {
        const int letter = slotOf(p);
        if (letter < 0 || letter >= 26) continue;
        platform::OsFile& held = table.holders[letter];
        const auto file = ReservationFile(volumes, letter, name);
        // Anything at the name counts as there; only a file the service can
        // trust is held (a link, a foreign or a many-named file never is).
        const bool exists = NameTaken(file);
        if (!held.IsOpen() && exists) {
            // Held open so the reservation cannot be removed behind the service.
            held = OpenReservation(file);
        } else if (held.IsOpen() && !exists) {
            held.Close();
        }
    }
}

uint32_t GetDiskDriveLetterMask(const CZelSSDSvcApp& app, int drive) {
    uint32_t mask = 0x40000000;
    for (const auto& p : app.table.volumes)
        if (p.deviceNumber == drive && p.volume.letterIndex >= 0 && p.volume.letterIndex < 26)
            mask |= 1u << p.volume.letterIndex;
    return mask;
}

void ApplyDipmToAllDrives(const CZelSSDSvcApp& app, int setting, const DriveEnvironment& environment) {
    if (setting != 0 && setting != 1) return;
    CDriveAccess access(environment);
    for (int i = 0; i < kMaxDrives; ++i) {
        if (!app.table.Present(i)) continue;
        if (access.driveHandle.Open(true, i) == 0) AtaSetSataFeatureDipm(access, setting == 1);
        access.driveHandle.Close();
    }
}

}  // namespace care::host
