/*
 * Prepares and sends TRIM for one volume by occupying its free space. PrepareVolumeTrim loads the
 * drive's tuning, creates a preallocated filler file (or takes the createFile hook's file), reads
 * its disk extents, cuts them into aligned ranges, sorts them and records the disk and volume
 * start. SendVolumeTrim accepts only that same volume and sends the ranges in batches as DATA SET
 * MANAGEMENT TRIM. DeleteTrimFiller runs from the destructor and after a failed preparation; it
 * removes the filler and clears that state. Each step reports through the callback, and a non-zero
 * answer stops the work with 1002.
 */
#include "agent/jobs/trim/trim_job.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "agent/command/ata_dsm.h"
#include "agent/jobs/job_percent.h"
#include "agent/volume/volume_file_extents.h"
#include "common/service_log.h"
#include "common/app_settings.h"
#include "common/drive_list.h"
#include "common/result_codes.h"
#include "platform/system/os_dir.h"
#include "platform/volumes/volume_table.h"
#include "platform/volumes/volumes.h"

namespace care::host {

namespace {

constexpr std::size_t kExtentsPerRound = 300;   // extents read between two progress reports

char Letter(const _DEVICE_PARTITION& v) { return static_cast<char>('A' + v.volume.letterIndex); }

// Empty when the platform has no mounted volume for the letter; CreateTrimFiller then answers
// 1007.
std::optional<std::filesystem::path> MountPoint(const _DEVICE_PARTITION& v) {
    auto vol = platform::FindVolume(Letter(v));
    if (!vol) return std::nullopt;
    return vol->mountPoint;
}

// "YYYYMMDDhhmmssNN": the filler directory's name.
bool IsFillerDirName(const std::string& name) {
    // Accepts any name of 16 or more characters that are all digits. The names CreateTrimFiller
    // makes are exactly 16: a four-digit year and six two-digit fields, the last of them the
    // counter.
    return name.size() >= 16 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The tuning section of the drive: its entry number in the supported-drive
// list, 0 when it has none.
int SectionForDrive(const _DEVICE_PARTITION& volume) {
    CDriveAccess access;
    int key = -1;
    // A zero lookup result or a negative key means section 0; otherwise the key itself names the
    // settings section.
    if (FindModelInDriveList(ListedModelText(volume.identify), &key, access.driveList) == 0 || key < 0) return 0;
    return key;
}

}  // namespace

// Byte 338 is the low byte of word 169 in the little-endian 512-byte IDENTIFY block.
bool DriveSupportsTrim(const uint8_t (&identify)[512]) { return (identify[338] & 1) != 0; }

CTrimJob::CTrimJob() { LoadTrimSettings(tuning, 0); }

CTrimJob::~CTrimJob() {
    DeleteTrimFiller();
}

bool CTrimJob::PreparedFor(const _DEVICE_PARTITION& volume) const {
    // All three must match, so ranges prepared on another disk, or for a volume starting at
    // another sector, are refused.
    return prepared != 0 && preparedDisk == volume.deviceNumber && preparedFirstSector == volume.volume.firstSector;
}

int CTrimJob::PrepareVolumeTrim(const _DEVICE_PARTITION& volume, TrimCallback cb, void* userData) {
    // An earlier preparation's filler goes first, so a second call never leaves the first file
    // behind.
    DeleteTrimFiller();
    callback = cb;
    user = userData;
    // Resets to defaults, then reads the drive's own section, replacing the constructor's
    // section-0 values.
    LoadTrimSettings(tuning, SectionForDrive(volume));
    const int32_t letter = volume.volume.letterIndex;
    // Event 0 is asked before anything is created; a non-zero answer gives 1002 with nothing to
    // delete.
    int rc = Report(0, letter, 0) ? result::kTrimCancelled : result::kTrimDone;
    if (rc == result::kTrimDone) rc = createFile ? createFile(volume) : CreateTrimFiller(volume);
    if (rc == result::kTrimDone) rc = CollectFileExtents(volume);
    if (rc == result::kTrimDone) {
        if (ranges.empty()) {
            rc = result::kTrimNoRange;
        } else {
            // Pieces of one extent come out ascending, but extents need not. ClassifyDiskBlock
            // advances a cursor and stops at the first range starting past a block, so it needs
            // the whole list in order.
            std::stable_sort(ranges.begin(), ranges.end(),
                             [](const _TRIM_FILE_EXTENT& a, const _TRIM_FILE_EXTENT& b) { return a.startLba < b.startLba; });
        }
    }
    // The filler exists from its creation on: the flag makes every exit path
    // below delete it. A file taken by its handle alone (an existing
    // reservation) is prepared too, and only ever closed.
    prepared = (fillerFile.empty() && !filler.IsOpen()) ? 0 : 1;
    // These are recorded even on failure; there, the deletion below clears the flag, and that is
    // what makes PreparedFor refuse.
    preparedDisk = volume.deviceNumber;
    preparedFirstSector = volume.volume.firstSector;
    // A failed preparation gives its disk space back at once.
    if (rc != result::kTrimDone) DeleteTrimFiller();
    return rc;
}

int CTrimJob::CreateTrimFiller(const _DEVICE_PARTITION& volume) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // Only NTFS gets a filler; other file systems return 1008 before anything is made.
    if (volume.volume.fileSystem != kFsNtfs) return result::kTrimNotNtfs;
    const auto space = platform::GetDiskFreeSpaceEx(Letter(volume));
    const auto root = MountPoint(volume);
    // Free space must exceed the reserve strictly: with the default 1 GiB reserve, exactly 1 GiB
    // free gives 1007.
    if (!space || !root || space->freeBytesAvailable <= tuning.freeArea) return result::kTrimTooLittleSpace;
    if (Report(1, volume.volume.letterIndex, 0)) return result::kTrimCancelled;

    const platform::OsDir rootDir = platform::OsDir::Open(*root);
    if (!rootDir.IsOpen()) return result::kTrimNoDirectory;
    std::string name;
    // Counters 00 to 99 keep names unique within one second. An existing name tries the next
    // counter, any other error ends the search, and no name at all gives 1004.
    for (int counter = 0; counter < 100; ++counter) {
        char text[64];
        std::snprintf(text, sizeof text, "%d%02d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                      utc.tm_hour, utc.tm_min, utc.tm_sec, counter);
        const int err = rootDir.MakeSubdir(text, 0700);
        if (err == 0) {
            name = text;
            break;
        }
        if (err != EEXIST) break;
    }
    if (name.empty()) return result::kTrimNoDirectory;
    // Both paths are set before the file is opened, so the cleanup below can remove whatever was
    // made.
    fillerDir = *root / name;
    fillerFile = fillerDir / kTrimFillerName;
    int rc = result::kTrimDone;
    filler = rootDir.OpenSubdir(name).CreateFile(kTrimFillerName);
    if (!filler.IsOpen()) rc = result::kTrimNoFile;
    if (rc == result::kTrimDone) {
        // The file takes all free space but the reserve: 10 GiB free with a 1 GiB reserve gives 9
        // GiB. ECANCELED becomes 1002; any other error becomes 1005.
        const int e = platform::AllocateFileSpace(filler.Fd(), space->freeBytesAvailable - tuning.freeArea,
                                                  machine.cancelled);
        if (e != 0) rc = e == ECANCELED ? result::kTrimCancelled : result::kTrimNoFile;
    }
    // Cleared paths and a closed file keep PrepareVolumeTrim from marking the engine prepared.
    if (rc != result::kTrimDone) {
        filler.Close();
        std::error_code ec;
        std::filesystem::remove(fillerFile, ec);
        std::filesystem::remove(fillerDir, ec);
        fillerFile.clear();
        fillerDir.clear();
    }
    return rc;
}

int CTrimJob::CollectFileExtents(const _DEVICE_PARTITION& volume) {
    rawExtents.clear();
    ranges.clear();
    const int32_t letter = volume.volume.letterIndex;
    const uint32_t bps = volume.volume.bytesPerSector;
    // A zero sector size would divide by zero below.
    if (!filler.IsOpen() || bps == 0) return result::kTrimNoFile;
    if (Report(2, letter, 0)) return result::kTrimCancelled;
    std::vector<platform::FileExtent> extents;
    if (const int e = ReadVolumeFileExtents(volume, filler.Fd(), fillerFile, extents, machine.cancelled); e != 0)
        return e == ECANCELED ? result::kTrimCancelled : result::kTrimDone;   // else as far as the system answered
    std::size_t taken = 0;
    int rc = result::kTrimDone;
    for (const auto& e : extents) {
        KeepAwake();
        // Holes and runs without a place on the disk are never turned into sectors.
        if (e.physical == platform::kExtentUnmapped) continue;
        // Byte offsets become absolute disk sectors. Physical byte 1,048,576 with 512-byte sectors
        // is volume sector 2048; a volume start of 2048 makes it LBA 4096. The length rounds down,
        // so a run under one sector is skipped.
        const _TRIM_FILE_EXTENT raw{e.physical / bps + volume.volume.firstSector, e.length / bps};
        if (raw.sectorCount == 0) continue;
        rawExtents.push_back(raw);
        // Each piece asks event -1 with letter 0, which the thread's callback answers with the
        // cancel flag.
        rc = SplitTrimExtent(raw, tuning, bps, ranges, [this] { return Report(-1, 0, 0); });
        if (rc != result::kTrimDone) return rc;
        // Every 300 kept extents the count so far is reported; the final count follows the loop
        // whatever the remainder.
        if (++taken % kExtentsPerRound == 0 && Report(2, letter, taken)) return result::kTrimCancelled;
    }
    if (Report(2, letter, taken)) return result::kTrimCancelled;
    if (Report(3, letter, 0)) return result::kTrimCancelled;
    return result::kTrimDone;
}

int CTrimJob::SendVolumeTrim(const _DEVICE_PARTITION& volume) {
    // An unprepared engine, or one prepared for another volume, gives 255 without touching the
    // drive.
    if (!PreparedFor(volume)) return result::kRefused;
    // File-level TRIM of a file's ranges is a file-system capability this
    // platform's file systems do not offer, so the ranges go to the disk as
    // DATA SET MANAGEMENT, behind a USB bridge or not.
    return SendDsmTrim(volume);
}

int CTrimJob::SendDsmTrim(const _DEVICE_PARTITION& volume) {
    // A drive without TRIM support gets 255 before it is opened.
    if (!DriveSupportsTrim(volume.identify)) return result::kRefused;
    CServiceLog trace;
    const std::string traceFile = GetAppIniString("DebugLogFileName");
    if (!traceFile.empty()) trace.Open(traceFile);
    const int32_t letter = volume.volume.letterIndex;

    CDriveAccess access;
    // The value is in seconds; the file's minutes were multiplied by 60 on loading.
    access.commandTimeout = tuning.timeout;
    if (const int rc = access.driveHandle.Open(true, volume.deviceNumber); rc != 0) {
        access.driveHandle.Close();
        return rc;
    }
    trace.Write("#START(%c:) Total Entry :%zu", Letter(volume), ranges.size());
    // ENTRY blocks of 64 ranges, at least one range; the default 8 gives 512 ranges in a 4096-byte
    // payload.
    const std::size_t perCommand = std::max<std::size_t>(DsmRangesPerCommand(tuning), 1);
    int failure = 0;
    bool stopped = false;
    std::size_t sent = 0;
    while (sent < ranges.size()) {
        // The last batch takes the rest: 1,200 ranges go as 512, 512 and 176.
        const std::size_t n = std::min(perCommand, ranges.size() - sent);
        const std::span<const _TRIM_FILE_EXTENT> batch(ranges.data() + sent, n);
        trace.Write(" Entry Start(RangeEntry:%zu)", n);
        for (const auto& r : batch)
            trace.Write(" ->LBA:%llu(%llx) Length:%llu(%llx)", static_cast<unsigned long long>(r.startLba),
                        static_cast<unsigned long long>(r.startLba), static_cast<unsigned long long>(r.sectorCount),
                        static_cast<unsigned long long>(r.sectorCount));
        const std::vector<uint8_t> payload = BuildDsmPayload(batch);
        KeepAwake();
        // Checked before each batch; batches already sent stay trimmed, and the result is 1010.
        if (OnBattery()) {
            failure = result::kTrimOnBattery;
            break;
        }
        int rc = 0;
        // There is at least one try even when RETRY is 0, and each try waits INTERVAL first, the
        // first try included. A batch that fails every try ends the run with the last try's code.
        for (uint32_t attempt = 0; attempt < std::max<uint32_t>(tuning.retry, 1); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(tuning.interval));
            trace.Write(" DATA SET MANAGEMENT Start");
            rc = AtaDataSetManagementTrim(access, payload);
            trace.Write(" DATA SET MANAGEMENT End ( Status:%d )", rc);
            if (rc == 0) break;
        }
        if (rc != 0) {
            failure = rc;
            break;
        }
        sent += n;
        // Percent of ranges sent, reported after each batch; a non-zero answer stops after that
        // batch.
        if (Report(4, letter, static_cast<uint64_t>(CalcPercent(ranges.size(), sent)))) {
            stopped = true;
            break;
        }
    }
    // The trace and drive handle are closed, and event 5 reported, on every path out of the loop.
    trace.Write("#STOP ( Status:%d)", failure);
    trace.Close();
    access.driveHandle.Close();
    if (Report(5, letter, 0)) stopped = true;
    // A drive or battery failure outranks a stop.
    if (failure != 0) return failure;
    return stopped ? result::kTrimCancelled : result::kTrimDone;
}

int CTrimJob::DeleteTrimFiller() {
    // Without a preparation nothing happens, so the destructor and repeated calls do no work.
    if (!prepared) return result::kTrimDone;
    prepared = 0;
    filler.Close();
    // Reported while the callback is still set; the answer is ignored.
    Report(6, 0, 0);
    std::error_code ec;
    // A file taken by its handle alone has empty paths, so it is only closed.
    if (!fillerFile.empty()) std::filesystem::remove(fillerFile, ec);
    if (!fillerDir.empty()) std::filesystem::remove(fillerDir, ec);
    fillerFile.clear();
    fillerDir.clear();
    // Later Report calls return 0 until the next preparation sets a callback.
    callback = nullptr;
    user = nullptr;
    preparedDisk = -1;
    return result::kTrimDone;
}

void RemoveLeftoverTrimFillers(const std::filesystem::path& root) {
    const platform::OsDir rootDir = platform::OsDir::Open(root);
    if (!rootDir.IsOpen()) return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        const std::string name = entry.path().filename().string();
        // Only real directories that fit the filler name pattern are looked at; links are skipped.
        if (!IsFillerDirName(name) || entry.is_symlink(ec) || !entry.is_directory(ec)) continue;
        const platform::OsDir dir = rootDir.OpenSubdir(name);
        if (!dir.IsOpen()) continue;
        // Only a directory holding the filler alone is ours to remove.
        std::size_t others = 0;
        // Counts entries other than the filler, so an empty directory also counts 0 and is
        // removed.
        for (const auto& inner : std::filesystem::directory_iterator(entry.path(), ec))
            others += inner.path().filename() != kTrimFillerName;
        if (others == 0) {
            dir.RemoveFile(kTrimFillerName);
            rootDir.RemoveSubdir(name);
        }
    }
}

void RemoveLeftoverTrimFillersOnAllVolumes() {
    const platform::VolumeTable volumes = platform::VolumeTable::Read();
    for (const platform::Volume& v : volumes.Volumes()) {
        const auto fs = volumes.FileSystem(v.letter);
        // Only NTFS volumes, the only ones CreateTrimFiller fills.
        if (fs && fs->kind == platform::FileSystemKind::Ntfs) RemoveLeftoverTrimFillers(v.mountPoint);
    }
}

}  // namespace care::host
