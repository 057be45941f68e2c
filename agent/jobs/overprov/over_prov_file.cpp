#include "agent/jobs/overprov/over_prov_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "agent/jobs/overprov/reservation_record.h"
#include "common/app_settings.h"
#include "common/result_codes.h"
#include "platform/system/os_dir.h"
#include "platform/volumes/file_extents.h"
#include "platform/volumes/volumes.h"

namespace care::host {

namespace {

// Files the service holds are its own: it runs as root.
constexpr uint32_t kServiceOwner = 0;

char Letter(int32_t letterIndex) { return static_cast<char>('A' + letterIndex); }

// Bytes of the reservation: the share of all free bytes, truncated, but
// never so many that less than the reserve stays free.
uint64_t ReservationBytes(int32_t percent, uint64_t freeBytes, uint64_t freeArea) {
    const auto share = static_cast<uint64_t>(percent * 0.01 * static_cast<double>(freeBytes));
    return std::min(share, freeBytes - freeArea);
}

// Creates a new file in `dir` under `name`, or under a fresh temporary name
// "SSDxxxx.TMP" when `name` is empty; never through a link.
platform::OsFile CreateExclusive(const platform::OsDir& dir, const std::string& name, std::string& created) {
    if (!name.empty()) {
        created = name;
        return dir.CreateFile(name);
    }
    std::random_device seed;
    unsigned unique = seed() & 0xFFFF;
    for (int tries = 0; tries < 0x10000; ++tries, unique = (unique + 1) & 0xFFFF) {
        if (unique == 0) continue;
        char text[16];
        std::snprintf(text, sizeof text, "SSD%04X.TMP", unique);
        int err = 0;
        platform::OsFile file = dir.CreateFile(text, &err);
        if (file.IsOpen()) {
            created = text;
            return file;
        }
        if (err != EEXIST) return {};
    }
    return {};
}

}  // namespace

std::filesystem::path VolumeRoot(int32_t letterIndex) {
    if (letterIndex < 0 || letterIndex >= 26) return {};
    const auto volume = platform::FindVolume(Letter(letterIndex));
    return volume ? volume->mountPoint : std::filesystem::path{};
}

std::string ReservationName() {
    const std::string name = GetAppIniString("SSDOverProv");
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return {};
    return name;
}

std::filesystem::path ReservationPath(int32_t letterIndex) {
    const std::string name = ReservationName();
    const auto root = VolumeRoot(letterIndex);
    if (name.empty() || root.empty()) return {};
    return root / name;
}

bool NameTaken(const std::filesystem::path& file) {
    struct stat st {};
    return !file.empty() && ::lstat(file.c_str(), &st) == 0;
}

platform::OsFile OpenReservation(const std::filesystem::path& file) {
    if (file.empty()) return {};
    return platform::OsFile::OpenOwnedForUpdate(file, kServiceOwner);
}

int CreateOverProvFile(CTrimJob& record, const _DEVICE_PARTITION& volume, platform::OsFile& held, bool allocate,
                       int32_t percent, int32_t options) {
    const int32_t letter = volume.volume.letterIndex;
    if (options & kOverProvExisting) {
        // Only the reservation the service made is read and TRIMmed again.
        if (!held.IsOpen() || !IsRecordedReservation(volume, held.Fd())) return result::kTrimNoFile;
        // The handle moves: the holder slot is empty from here on.
        record.filler = std::move(held);
        return result::kTrimDone;
    }
    if (volume.volume.fileSystem != kFsNtfs) return result::kTrimNotNtfs;
    const auto root = VolumeRoot(letter);
    const std::string name = ReservationName();
    if (root.empty() || name.empty()) return result::kTrimNoFile;

    if (!allocate) {
        if (!held.IsOpen()) held = OpenReservation(root / name);
        // Another file at the name is never TRIMmed nor removed.
        if (!held.IsOpen() || !IsRecordedReservation(volume, held.Fd())) return result::kTrimNoFile;
        record.fillerFile = root / name;
        record.filler = std::move(held);
        return result::kTrimDone;
    }

    const auto space = platform::GetDiskFreeSpaceEx(Letter(letter));
    if (!space || space->freeBytesAvailable <= record.tuning.freeArea) return result::kTrimTooLittleSpace;
    if (record.Report(1, letter, 0)) return result::kTrimCancelled;
    const uint64_t bytes = ReservationBytes(percent, space->freeBytesAvailable, record.tuning.freeArea);

    const platform::OsDir rootDir = platform::OsDir::Open(root);
    if (!rootDir.IsOpen()) return result::kTrimNoFile;
    std::string created;
    platform::OsFile file = CreateExclusive(rootDir, (options & kOverProvTempName) ? std::string{} : name, created);
    if (!file.IsOpen()) return result::kTrimNoFile;
    // The share is allocated, not written where the file system can; the
    // writing that stands in for it stops on a cancel or a stop.
    const int e = platform::AllocateFileSpace(file.Fd(), bytes, record.machine.cancelled);
    if (e != 0) {
        rootDir.RemoveFile(created);
        return e == ECANCELED ? result::kTrimCancelled : result::kTrimNoFile;
    }
    // Made here, under whatever name it ends up with: the only file a
    // release of this volume may remove (a rename keeps inode and size).
    RecordReservation(volume, file.Fd());
    record.filler = std::move(file);
    record.fillerFile = root / created;
    return result::kTrimDone;
}

int RenameToOverProvFile(CTrimJob& record, const _DEVICE_PARTITION& volume) {
    const auto root = VolumeRoot(volume.volume.letterIndex);
    const std::string name = ReservationName();
    if (root.empty() || name.empty() || record.fillerFile.empty() || record.fillerFile.parent_path() != root)
        return result::kTrimNoFile;
    const platform::OsDir rootDir = platform::OsDir::Open(root);
    if (!rootDir.IsOpen()) return result::kTrimNoFile;
    const int rc = platform::RenameNoReplace(rootDir.Fd(), record.fillerFile.filename().c_str(), name.c_str());
    // A failed rename keeps the handle: the release that follows removes
    // exactly the file it holds.
    if (rc != 0) return result::kTrimNoFile;
    // The file is the reservation now: the record no longer holds or names it.
    record.filler.Close();
    record.prepared = 0;
    record.fillerFile.clear();
    return 0;
}

int ReleaseOverProvRecord(CTrimJob& record, bool deleteFile) {
    record.prepared = 0;
    int rc = result::kTrimDone;
    if (deleteFile && !record.fillerFile.empty()) {
        if (record.filler.IsOpen())
            rc = platform::UnlinkHeldFile(record.filler.Fd(), record.fillerFile) == 0 ? result::kTrimDone
                                                                                       : result::kTrimNoFile;
        else if (NameTaken(record.fillerFile))
            rc = result::kTrimNoFile;   // nothing held says which file the name should be
    }
    record.filler.Close();
    record.Report(6, 0, 0);
    record.fillerFile.clear();
    record.fillerDir.clear();
    record.callback = nullptr;
    record.user = nullptr;
    return rc;
}

}  // namespace care::host
