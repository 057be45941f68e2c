// The service's table of drives and NTFS volumes, refreshed by the worker,
// and the reservation files it holds open on those volumes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/drive_info.h"
#include "agent/command/drive_environment.h"
#include "agent/command/volume_info.h"
#include "platform/system/os_file.h"

namespace care::host {

inline constexpr int kHolderSlots = 64;

struct DriveTable {
    // Slot i describes physical drive i; a record with list index 0 is absent.
    std::array<_DRIVE_INFO, kMaxDrives> drives{};
    // NTFS volumes of the present drives.
    std::vector<_DEVICE_PARTITION> volumes;
    // Open reservation files by drive-letter index; closed when empty.
    std::array<platform::OsFile, kHolderSlots> holders;

    bool Present(int drive) const { return drive >= 0 && drive < kMaxDrives && drives[drive].listIndex != 0; }
};

class CZelSSDSvcApp;

// Re-reads every drive and its NTFS volumes under the device semaphore (at
// most 100 ms wait) and applies the stored DIPM setting. False when the
// semaphore was busy and nothing was done.
bool RefreshDriveList(CZelSSDSvcApp& app);

// Opens the reservation file of each listed volume that has one and closes
// the handles of files that are gone; with closeFirst, drops the handles of
// the listed volumes first. Skipped while a job runs (unless closeFirst) or
// when the semaphore stays busy for 500 ms.
void RefreshOverProvHolders(CZelSSDSvcApp& app, bool closeFirst);

// 0x40000000 with bit k set for each listed volume of the drive whose letter
// index is k.
uint32_t GetDiskDriveLetterMask(const CZelSSDSvcApp& app, int drive);

// Sends the DIPM switch to every present drive, opened through
// `environment`: 0 disables, 1 enables, anything else sends nothing.
void ApplyDipmToAllDrives(const CZelSSDSvcApp& app, int setting, const DriveEnvironment& environment);

}  // namespace care::host
