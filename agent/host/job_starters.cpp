#include "agent/host/job_starters.h"

#include <cstddef>
#include <optional>

#include "agent/jobs/erase/erase_commands.h"
#include "agent/jobs/job_log.h"
#include "agent/jobs/overprov/over_prov_file.h"
#include "agent/host/request_view.h"
#include "agent/host/service_app.h"
#include "common/request_records.h"
#include "common/result_codes.h"
#include "common/ssd_request.h"

namespace care::host {

namespace {

// Every start record carries the disk at the same place.
constexpr std::size_t kDiskOffset = offsetof(DriveModeRequest, nDrive);
static_assert(offsetof(OverProvRequest, nDrive) == kDiskOffset && offsetof(OverProvExRequest, nDrive) == kDiskOffset &&
              offsetof(EraseUnitRequest, nDrive) == kDiskOffset);
// A start that passed its size check holds its whole record.
static_assert(kRequestTable[kReqTrim].serverMinimum == sizeof(DriveModeRequest) &&
              kRequestTable[kReqScan].serverMinimum == sizeof(DriveModeRequest) &&
              kRequestTable[kReqOverProv].serverMinimum == sizeof(OverProvRequest) &&
              kRequestTable[kReqOverProvEx].serverMinimum == sizeof(OverProvExRequest) &&
              kRequestTable[kReqEraseUnit].serverMinimum == sizeof(EraseUnitRequest));

// A field of the request, or `fallback` when the record does not hold it.
int32_t Field(const RequestView& r, std::size_t offset, int32_t fallback = 0) {
    return r.Covers(offset, sizeof(int32_t)) ? r.I32(offset) : fallback;
}

// One start: its checks in order, the log entry of a refusal, and the
// hand-over to the job thread.
template <class Record>
class Starter {
public:
    Starter(CZelSSDSvcApp& app, RequestView& r, int32_t code)
        : app_(app), r_(r), minimum_(kRequestTable[static_cast<std::size_t>(code)].serverMinimum),
          disk_(Field(r, kDiskOffset, -1)), drive_(ReadJobDrive(disk_)) {}

    int32_t Disk() const { return disk_; }
    // Letter field of the log entries: the disk's volumes as a mask.
    int32_t DiskLetters() const { return static_cast<int32_t>(GetDiskDriveLetterMask(app_, disk_)); }
    // A field that decides a log entry's function: the fallback when the
    // record is too short to be read at all.
    int32_t Choice(std::size_t offset, int32_t fallback) const {
        return r_.Size() < minimum_ ? fallback : Field(r_, offset, fallback);
    }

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
        app_.job.partitions = care::ListNtfsVolumes(disk_);
        return app_.job.partitions.empty() ? result::kTrimNotNtfs : 0;
    }

    int Refuse(int code, int32_t function, int32_t letter, bool log = true) {
        r_.SetStatus(code);
        if (log) LogJob(drive_, function, letter, code);
        return 0;
    }

    // Takes the job slot, lets `accept` fill the status, and starts the
    // thread on the job's context: a copy of the record, the drive record,
    // the volume table and the pace. A thread that cannot start gives the
    // slot back and ends the request as a failure (logged like a refusal).
    template <class Accept>
    int Launch(JobKind kind, const JobBody& body, int32_t function, int32_t letter, Accept accept, bool log = true) {
        const std::optional<Record> record = r_.Get<Record>(0);
        if (!record) return Refuse(result::kRefused, function, letter, log);
        if (!app_.job.Accept(kind)) return Refuse(result::kJobRunning, function, letter, log);
        app_.job.disk = disk_;
        accept(*record);
        JobContext context{app_.job, *record, drive_, app_.jobVolumes, app_.job.Pace()};
        if (!app_.job.Launch(kind, std::move(context), body)) return Refuse(result::kNoMemory, function, letter, log);
        return 1;
    }

private:
    CZelSSDSvcApp& app_;
    RequestView& r_;
    uint32_t minimum_;
    int32_t disk_;
    _DRIVE_INFO drive_;
};

}  // namespace

int StartTrimJob(CZelSSDSvcApp& app, RequestView& r) {
    Starter<DriveModeRequest> s(app, r, kReqTrim);
    int code = s.CommonChecks();
    if (code == 0) code = s.ListNtfsVolumes();
    if (code != 0) return s.Refuse(code, kLogTrim, s.DiskLetters());
    // The status reads as the job's first phase from the acceptance on: a
    // client polling right after the start must not take the thread's
    // start-up for the job's end.
    return s.Launch(JobKind::Trim, app.jobBodies.trim, kLogTrim, s.DiskLetters(), [&](const DriveModeRequest& record) {
        const bool analysis = record.nMode == 1;
        app.job.percent = 0;
        app.job.letter = app.job.partitions.front().volume.letterIndex;
        app.job.state = analysis                         ? kJobTrimAnalysis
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
    Starter<OverProvRequest> s(app, r, kReqOverProv);
    const bool allocate = s.Choice(offsetof(OverProvRequest, nAllocate), 1) == 1;
    const int32_t function = allocate ? kLogOverProvAllocate : kLogOverProvRelease;
    int code = s.CommonChecks();
    if (code == 0) code = s.ListNtfsVolumes();
    if (code != 0) return s.Refuse(code, function, s.DiskLetters());
    return s.Launch(JobKind::OverProv, app.jobBodies.overProv, function, s.DiskLetters(), [&](const OverProvRequest&) {
        app.job.state = allocate ? kJobOverProvAllocate : kJobOverProvRelease;
    });
}

int StartScanJob(CZelSSDSvcApp& app, RequestView& r) {
    RefreshForStart(app, false);
    app.job.scanResult.Clear();
    Starter<DriveModeRequest> s(app, r, kReqScan);
    const int32_t function = s.Choice(offsetof(DriveModeRequest, nMode), 1) == 1 ? kLogScanShort : kLogScanFull;
    if (int code = s.CommonChecks(); code != 0) return s.Refuse(code, function, s.DiskLetters());
    return s.Launch(JobKind::Scan, app.jobBodies.scan, function, s.DiskLetters(), [&](const DriveModeRequest& record) {
        app.job.percent = 0;
        app.job.state = record.nMode == 1 ? kJobScanShort : kJobScanExtended;
    });
}

int StartEraseJob(CZelSSDSvcApp& app, RequestView& r) {
    // The running erase logs with the record read here, before the erase.
    Starter<EraseUnitRequest> s(app, r, kReqEraseUnit);
    const int32_t mode = Field(r, offsetof(EraseUnitRequest, nMode));
    const int32_t function = EraseLogFunction(mode);
    const int32_t letters =
        static_cast<int32_t>(static_cast<uint32_t>(Field(r, offsetof(EraseUnitRequest, nLetterMask))) | kLetterMaskFlag);
    int code = s.CommonChecks();
    // Only the four erases the drive offers are ever sent.
    if (code == 0 && !IsEraseMode(mode)) code = result::kRefused;
    if (code != 0) return s.Refuse(code, function, letters);
    return s.Launch(JobKind::Erase, app.jobBodies.erase, function, letters, [&](const EraseUnitRequest&) {
        // Only an accepted start clears the last erase's result: a refused
        // one never ran, and must not read as a success.
        app.job.eraseResult = 0;
    });
}

int StartOverProvExJob(CZelSSDSvcApp& app, RequestView& r) {
    RefreshForStart(app, true);
    app.job.overProvResult.Clear();
    Starter<OverProvExRequest> s(app, r, kReqOverProvEx);
    const bool allocate = s.Choice(offsetof(OverProvExRequest, nAllocate), 1) == 1;
    const bool analysis = (s.Choice(offsetof(OverProvExRequest, nOptions), 0) & kOverProvAnalysis) != 0;
    const int32_t function = allocate ? kLogOverProvAllocate : kLogOverProvRelease;
    if (int code = s.CommonChecks(); code != 0) return s.Refuse(code, function, s.DiskLetters(), !analysis);
    return s.Launch(JobKind::OverProvEx, app.jobBodies.overProvEx, function, s.DiskLetters(),
                    [&](const OverProvExRequest& record) {
                        app.job.letter = record.nLetter;
                        app.job.percent = 0;
                        app.job.state = analysis ? kJobOverProvAnalysis
                                                 : (allocate ? kJobOverProvAllocate : kJobOverProvRelease);
                    },
                    !analysis);
}

}  // namespace care::host
