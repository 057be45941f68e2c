#include "agent/host/job_starters.h"

#include "agent/jobs/erase/erase_commands.h"
#include "agent/jobs/job_log.h"
#include "agent/host/request_view.h"
#include "agent/host/service_app.h"
#include "common/result_codes.h"
#include "common/ssd_request.h"

namespace care::host {

namespace {

// A word of the request, or `fallback` when the record does not hold it.
int32_t Word(const RequestView& r, std::size_t index, int32_t fallback = 0) {
    return r.Covers(index * 4, 4) ? r.I32(index * 4) : fallback;
}

// One start: its checks in order, the log entry of a refusal, and the
// hand-over to the job thread.
class Starter {
public:
    Starter(CZelSSDSvcApp& app, RequestView& r, uint32_t minimum, std::size_t words)
        : app_(app), r_(r), minimum_(minimum), words_(words), disk_(Word(r, 3, -1)) {}

    int32_t Disk() const { return disk_; }
    // Letter field of the log entries: the disk's volumes as a mask.
    int32_t DiskLetters() const { return static_cast<int32_t>(GetDiskDriveLetterMask(app_, disk_)); }

    // Size, running job and battery; the refusal's code, or 0 to go on.
    int CommonChecks() const {
        if (r_.Size() < minimum_) return result::kRefused;
        if (app_.job.Running()) return result::kJobRunning;
        if (app_.job.OnBattery()) return result::kOnBattery;
        return 0;
    }
    // Refills the job's volume list with the disk's NTFS volumes: 1008 when
    // there is none.
    int ListNtfsVolumes() const {
        app_.job.partitions.clear();
        if (disk_ >= 0 && disk_ < kMaxDrives) {
            CDriveAccess access;
            GetDrivePartitions(access, disk_, app_.job.partitions);
        }
        return app_.job.partitions.empty() ? kTrimNotNtfs : 0;
    }

    int Refuse(int code, const _DRIVE_INFO& drive, int32_t function, int32_t letter, bool log = true) {
        r_.SetStatus(code);
        if (log) LogJob(drive, function, letter, code);
        return 0;
    }

    // Takes the job slot, lets `accept` fill the status, and starts the
    // thread on a copy of the request. A thread that cannot start gives the
    // slot back and ends the request as a failure (logged like a refusal).
    template <class Accept>
    int Launch(JobKind kind, const JobThreadBody& body, const _DRIVE_INFO& drive, int32_t function,
               int32_t letter, Accept accept, bool log = true) {
        if (!app_.job.Accept()) return Refuse(result::kJobRunning, drive, function, letter, log);
        JobRequestCopy copy{};
        for (std::size_t i = 0; i < words_; ++i) copy[i] = Word(r_, i);
        app_.job.disk = disk_;
        accept(copy);
        CZelSSDSvcApp& app = app_;
        const bool started = app.job.Launch(kind, [&app, body, copy](MaintenanceJob&) {
            if (body) body(app, copy);
        });
        if (!started) return Refuse(result::kNoMemory, drive, function, letter, log);
        return 1;
    }

private:
    CZelSSDSvcApp& app_;
    RequestView& r_;
    uint32_t minimum_;
    std::size_t words_;
    int32_t disk_;
};

uint32_t Minimum(int32_t code) { return kRequestTable[static_cast<std::size_t>(code)].serverMinimum; }

// A word that decides a log entry's function: the fallback when the record
// is too short to be read at all.
int32_t Choice(const RequestView& r, int32_t code, std::size_t index, int32_t fallback) {
    return r.Size() < Minimum(code) ? fallback : Word(r, index, fallback);
}

}  // namespace

int StartTrimJob(CZelSSDSvcApp& app, RequestView& r) {
    Starter s(app, r, Minimum(kReqTrim), 5);
    const _DRIVE_INFO drive = ReadJobDrive(s.Disk());
    int code = s.CommonChecks();
    if (code == 0) code = s.ListNtfsVolumes();
    if (code != 0) return s.Refuse(code, drive, kLogTrim, s.DiskLetters());
    // The status reads as the job's first phase from the acceptance on: a
    // client polling right after the start must not take the thread's
    // start-up for the job's end.
    return s.Launch(JobKind::Trim, app.jobBodies.trim, drive, kLogTrim, s.DiskLetters(),
                    [&](const JobRequestCopy& copy) {
                        const bool analysis = copy[4] == 1;
                        app.job.percent = 0;
                        app.job.letter = app.job.partitions.front().volume.letterIndex;
                        app.job.state = analysis                      ? kJobTrimAnalysis
                                        : app.job.trimLayoutReady.load() ? kJobTrimSending
                                                                         : kJobTrimPreparing;
                    });
}

// The drive list is read afresh for a start that can be accepted; under a
// running job the start is refused anyway, and the job keeps what it uses.
void RefreshForStart(CZelSSDSvcApp& app, bool holders) {
    if (app.job.Running()) return;
    RefreshDriveList(app);
    if (holders) RefreshOverProvHolders(app, true);
}

int StartOverProvJob(CZelSSDSvcApp& app, RequestView& r) {
    RefreshForStart(app, false);
    app.job.overProvResult.Clear();
    Starter s(app, r, Minimum(kReqOverProv), 7);
    const _DRIVE_INFO drive = ReadJobDrive(s.Disk());
    const bool allocate = Choice(r, kReqOverProv, 6, 1) == 1;
    const int32_t function = allocate ? kLogOverProvAllocate : kLogOverProvRelease;
    int code = s.CommonChecks();
    if (code == 0) code = s.ListNtfsVolumes();
    if (code != 0) return s.Refuse(code, drive, function, s.DiskLetters());
    return s.Launch(JobKind::OverProv, app.jobBodies.overProv, drive, function, s.DiskLetters(),
                    [&](const JobRequestCopy&) { app.job.state = allocate ? kJobOverProvAllocate : kJobOverProvRelease; });
}

int StartScanJob(CZelSSDSvcApp& app, RequestView& r) {
    RefreshForStart(app, false);
    app.job.scanResult.Clear();
    Starter s(app, r, Minimum(kReqScan), 5);
    const _DRIVE_INFO drive = ReadJobDrive(s.Disk());
    const int32_t function = Choice(r, kReqScan, 4, 1) == 1 ? kLogScanShort : kLogScanFull;
    if (int code = s.CommonChecks(); code != 0) return s.Refuse(code, drive, function, s.DiskLetters());
    return s.Launch(JobKind::Scan, app.jobBodies.scan, drive, function, s.DiskLetters(),
                    [&](const JobRequestCopy& copy) {
                        app.job.percent = 0;
                        app.job.state = copy[4] == 1 ? kJobScanShort : kJobScanExtended;
                    });
}

int StartEraseJob(CZelSSDSvcApp& app, RequestView& r) {
    Starter s(app, r, Minimum(kReqEraseUnit), 8);
    // The running erase reads its record; a refused start keeps its own.
    const _DRIVE_INFO drive = ReadJobDrive(s.Disk());
    const int32_t mode = Word(r, 4);
    const int32_t function = EraseLogFunction(mode);
    const int32_t letters = static_cast<int32_t>(static_cast<uint32_t>(Word(r, 7)) | kLetterMaskFlag);
    int code = s.CommonChecks();
    // Only the four erases the drive offers are ever sent.
    if (code == 0 && !IsEraseMode(mode)) code = result::kRefused;
    if (code != 0) return s.Refuse(code, drive, function, letters);
    return s.Launch(JobKind::Erase, app.jobBodies.erase, drive, function, letters, [&](const JobRequestCopy&) {
        app.eraseDrive = drive;
        // Only an accepted start clears the last erase's result: a refused
        // one never ran, and must not read as a success.
        app.job.eraseResult = 0;
        app.job.eraseRunning = 1;
    });
}

int StartOverProvExJob(CZelSSDSvcApp& app, RequestView& r) {
    RefreshForStart(app, true);
    app.job.overProvResult.Clear();
    Starter s(app, r, Minimum(kReqOverProvEx), 8);
    const _DRIVE_INFO drive = ReadJobDrive(s.Disk());
    const bool allocate = Choice(r, kReqOverProvEx, 6, 1) == 1;
    const int32_t options = Choice(r, kReqOverProvEx, 7, 0);
    const bool analysis = (options & 2) != 0;
    const int32_t function = allocate ? kLogOverProvAllocate : kLogOverProvRelease;
    if (int code = s.CommonChecks(); code != 0)
        return s.Refuse(code, drive, function, s.DiskLetters(), !analysis);
    return s.Launch(JobKind::OverProvEx, app.jobBodies.overProvEx, drive, function, s.DiskLetters(),
                    [&](const JobRequestCopy& copy) {
                        app.job.letter = copy[4];
                        app.job.percent = 0;
                        app.job.state = analysis ? kJobOverProvAnalysis
                                                 : (allocate ? kJobOverProvAllocate : kJobOverProvRelease);
                    },
                    !analysis);
}

}  // namespace care::host
