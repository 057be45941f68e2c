#include "agent/jobs/erase/erase_thread.h"

#include <algorithm>

#include "agent/jobs/maintenance_job.h"
#include "agent/volume/locked_volumes.h"
#include "common/erase_password.h"
#include "common/object_names.h"
#include "common/result_codes.h"
#include "platform/volumes/disk_users.h"

namespace care::host {

namespace {

constexpr uint32_t kLetterBits = (1u << 26) - 1;

// Unlocks and closes the volumes still held when the thread leaves,
// whatever way.
struct VolumeRelease {
    CLockedDisk& disk;
    ~VolumeRelease() { ReleaseMaskVolumes(disk, true); }
};

}  // namespace

int LockEraseDisk(CLockedDisk& locked, int32_t disk, uint32_t mask, const DriveEnvironment& environment) {
    const uint32_t letters = mask & kLetterBits;
    const auto& volumes = environment.sources->volumes->Volumes();
    uint32_t onDisk = 0;
    std::vector<platform::DeviceNumberPair> own;
    for (const auto& v : volumes) {
        if (static_cast<int32_t>(v.diskNumber) != disk) continue;
        const int index = v.letter - 'A';
        onDisk |= 1u << index;
        if ((letters >> index) & 1u) own.push_back({v.major, v.minor});
    }
    // A letter of another disk is never dismounted; a volume of this disk
    // left out of the mask would be erased under its file system.
    if (letters != onDisk) return result::kEraseDiskInUse;
    // Checked before anything is dismounted, and again once the volumes are
    // held, in case something took the disk meanwhile.
    const auto unused = [&] {
        return platform::BusyDevicesOnDisk(static_cast<uint32_t>(disk), environment.sources->drives->Entries(),
                                           platform::ReadMountTable(), own)
            .empty();
    };
    if (!unused()) return result::kEraseDiskInUse;
    if (letters != 0 && !Succeeded(LockMaskVolumes(locked, letters, environment))) return result::kEraseDiskInUse;
    return unused() ? result::kDriveOk : result::kEraseDiskInUse;
}

JobOutcome EraseThread(JobContext& context, const ErasePacing& pacing) {
    // Closes the drive requests until the job has ended.
    if (auto mutex = platform::NamedMutex::Create(names::kDestructiveWorkMutex, false))
        context.job.HoldUntilEnd(std::move(*mutex));
    const EraseUnitRequest& request = context.Request<EraseUnitRequest>();
    const int32_t disk = request.nDrive;
    const int32_t mode = request.nMode;
    const uint32_t timeout = static_cast<uint32_t>(std::max(int32_t{request.nTimeout}, 0));
    const uint32_t mask = static_cast<uint32_t>(request.nLetterMask);

    // The service's reservation files would keep the volumes busy.
    for (int k = 0; k < 26; ++k)
        if ((mask >> k) & 1u)
            if (platform::OsFile* held = context.volumes.Holder(k)) held->Close();

    // The drives and volumes are read once for the whole job.
    const DriveEnvironment environment = SnapshotDriveEnvironment();
    CLockedDisk locked(environment);
    int rc = result::kDriveOk;
    {
        VolumeRelease release{locked};
        rc = LockEraseDisk(locked, disk, mask, environment);
        if (rc == result::kDriveOk) rc = locked.disk.driveHandle.Open(true, disk);
        if (rc == result::kDriveOk) {
            const std::string password = ErasePassword();
            rc = RunEraseCommands(locked.disk, mode, timeout, password, pacing);
            // The partition table is gone: the system reads it again. The
            // kernel refuses that while any partition is held open, so the
            // volumes are let go first.
            if (mask != 0) {
                ReleaseMaskVolumes(locked, true);
                locked.disk.driveHandle.Device()->UpdateProperties();
            }
            RemoveErasePassword(locked.disk, password);
        }
        context.Log(EraseLogFunction(mode), static_cast<int32_t>(mask | kLetterMaskFlag), rc);
        locked.disk.driveHandle.Close();
    }
    context.volumes.ReopenHolders();
    return {.result = {rc, disk, 0}};
}

}  // namespace care::host
