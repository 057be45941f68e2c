#include "agent/host/drive_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "agent/command/ata_features.h"
#include "agent/command/drive_access.h"
#include "agent/command/drive_identify.h"
#include "agent/host/service_app.h"
#include "agent/host/system_settings.h"
#include "common/app_settings.h"
#include "platform/volumes/volumes.h"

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
std::filesystem::path ReservationFile(int letterIndex, const std::string& name) {
    if (name.empty()) return {};
    auto volume = platform::FindVolume(static_cast<char>('A' + letterIndex));
    if (!volume) return {};
    return volume->mountPoint / name;
}

}  // namespace

bool RefreshDriveList(CZelSSDSvcApp& app) {
    DeviceLock lock(app, 100ms);
    if (!lock) return false;

    DriveTable& table = app.table;
    app.logicalDriveMask = platform::GetLogicalDrives();
    std::memset(table.drives.data(), 0, sizeof(_DRIVE_INFO) * table.drives.size());
    table.volumes.clear();

    CDriveAccess access;
    for (int i = 0; i < kMaxDrives; ++i) {
        if (GetDriveInfo(access, i, table.drives[i]) == 0 && table.drives[i].listIndex != 0)
            GetDrivePartitions(access, i, table.volumes);
    }
    ApplyDipmToAllDrives(app, ReadDipmSetting());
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
            if (letter < 0 || letter >= kHolderSlots) continue;
            int& fd = table.holders[letter];
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    } else if (app.jobRunning.load() != 0) {
        return;
    }

    const std::string name = GetAppIniString("SSDOverProv");
    for (const auto& p : table.volumes) {
        const int letter = slotOf(p);
        if (letter < 0 || letter >= 26) continue;
        int& fd = table.holders[letter];
        const auto file = ReservationFile(letter, name);
        std::error_code ec;
        const bool exists = !file.empty() && std::filesystem::is_regular_file(file, ec);
        if (fd < 0 && exists) {
            // Held open so the reservation cannot be removed behind the service.
            fd = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        } else if (fd >= 0 && !exists) {
            ::close(fd);
            fd = -1;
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

int ApplyDipmToDrive(int drive, bool enable) {
    CDriveAccess access;
    int rc = access.driveHandle.Open(true, drive);
    if (rc == 0) rc = AtaSetSataFeatureDipm(access, enable);
    access.driveHandle.Close();
    return rc;
}

void ApplyDipmToAllDrives(const CZelSSDSvcApp& app, int setting) {
    if (setting != 0 && setting != 1) return;
    for (int i = 0; i < kMaxDrives; ++i)
        if (app.table.Present(i)) ApplyDipmToDrive(i, setting == 1);
}

}  // namespace care::host
