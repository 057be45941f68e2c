/*
 * Runs the extended over-provisioning job on one NTFS volume of a disk. OverProvExThread waits for
 * a poll hand-over, lists the disk's NTFS volumes into the job and gives the requested letter's
 * volume to an OverProvExRun. That run chooses the existing, allocate or release path and links
 * the record's battery, keep-awake and cancel hooks to the job. It uses the job's free-space scan
 * and layout flag, which stay set across runs. Afterwards a failed allocation is undone, the
 * result is logged unless the options ask for an analysis, and the service's holders reopen.
 */
#include <filesystem>

#include "agent/jobs/overprov/over_prov_layout.h"
#include "agent/jobs/overprov/over_prov_progress.h"
#include "agent/jobs/overprov/over_prov_run.h"
#include "agent/jobs/overprov/over_prov_thread.h"
#include "agent/jobs/overprov/reservation_record.h"
#include "common/result_codes.h"

namespace care::host {

namespace {

// One run of the extended job over its volume.
class OverProvExRun {
public:
    // target_ reads options_ and allocate_ in its initializer. This works only because both are
    // declared before it, so reordering the fields would read them uninitialized.
    OverProvExRun(JobContext& context, CTrimJob& record, const OverProvExRequest& request)
        : volumes_(context.volumes), job_(context.job), record_(record), letter_(request.nLetter),
          percent_(request.nPercent), allocate_(request.nAllocate == 1), options_(request.nOptions),
          target_{&job_, (options_ & kOverProvAnalysis) ? kJobOverProvAnalysis
                                                        : (allocate_ ? kJobOverProvAllocate : kJobOverProvRelease)} {
        MaintenanceJob* job = &job_;
        record_.machine.onBattery = [job] { return job->OnBattery(); };
        record_.machine.keepAwake = [job] { job->Step(); };
        record_.machine.cancelled = [job] { return job->CancelFlag() != 0; };
    }
    // The target lives with this run: the record reports to nobody later.
    ~OverProvExRun() {
        record_.callback = nullptr;
        record_.user = nullptr;
    }

    int Run(const _DEVICE_PARTITION& volume) {
        volume_ = &volume;
        // The existing option wins over the allocate flag: with it, nAllocate is not consulted.
        if (options_ & kOverProvExisting) return Existing();
        return allocate_ ? Allocate() : Release();
    }

private:
    bool Maps() const { return (options_ & kOverProvNoMap) == 0; }
    platform::OsFile& Holder() { return HolderOf(volumes_, letter_, scratch_); }
    void HandOver() { job_.WaitForPolls(kPollsPerHandOver, kPollWaitBound); }

    // The volume's free-space map, unless the options skip it.
    int Scan() {
        job_.overProvScan.partition = *volume_;
        // With mapping switched off, the partition is still recorded but no scan runs, and the
        // step counts as done.
        if (!Maps()) return result::kTrimDone;
        MaintenanceJob* job = &job_;
        job_.overProvScan.onBattery = [job] { return job->OnBattery(); };
        job_.overProvScan.keepAwake = [job] { job->Step(); };
        const int rc = job_.overProvScan.Run(OverProvExLayoutProgress, &target_);
        // A cancel seen after the scan replaces whatever the scan answered.
        return job_.CancelFlag() ? result::kJobCancelled : rc;
    }
    int Over(int32_t options) {
        const int rc = RunOverProvision(record_, *volume_, Holder(), percent_, allocate_, OverProvExProgress, &target_,
                                        options);
        return job_.CancelFlag() ? result::kJobCancelled : rc;
    }
    void Map() {
        if (!Maps()) return;
        BuildOverProvExLayout(job_, *volume_, record_, options_);
        job_.overProvLayoutReady = 1;
    }

    // The reservation the service holds, mapped and (without option 2) TRIMmed again.
    int Existing() {
        int rc = Scan();
        if (Succeeded(rc)) rc = Over(options_);
        // The reservation's handle goes back to no one: the holders reopen it at the end.
        if (options_ & kOverProvTempName) ReleaseOverProvRecord(record_, false);
        if (Succeeded(rc)) Map();
        return rc;
    }

    int Allocate() {
        if (percent_ < 1 || percent_ > 100) return result::kRefused;
        const auto reservation = ReservationPath(letter_);
        int rc = result::kTrimDone;
        // When an earlier analysis-only run left the layout ready, the scan and analysis are
        // skipped and rc stays kTrimDone, so this run goes straight to sending.
        if (job_.overProvLayoutReady.load() == 0) {
            if (NameTaken(reservation)) return result::kTrimNoFile;
            rc = Scan();
            // The analysis bit is forced here, so this pass only analyses and maps; the send comes
            // after.
            if (Succeeded(rc)) rc = Over(options_ | kOverProvAnalysis);
            if (!Succeeded(rc)) return rc;
            Map();
        }
        // An analysis-only request ends with the layout flag up, so a later allocate run reuses
        // that analysis.
        if (options_ & kOverProvAnalysis) return rc;
        // The name is checked again because it may have been taken since the analysis. Clearing
        // the flag makes the next run analyse afresh.
        if (NameTaken(reservation)) {
            job_.overProvLayoutReady = 0;
            return result::kTrimNoFile;
        }
        // A cancel that arrives during the hand-over skips the send but still renames nothing and
        // clears the flag.
        HandOver();
        rc = job_.CancelFlag() ? result::kJobCancelled : record_.SendVolumeTrim(*volume_);
        if (Succeeded(rc)) rc = RenameToOverProvFile(record_, *volume_);
        job_.overProvLayoutReady = 0;
        HandOver();
        return rc;
    }

    // Removes the reservation; only the file the service made and recorded
    // is removed.
    int Release() {
        Holder().Close();
        int rc = result::kTrimDone;
        const auto reservation = ReservationPath(letter_);
        if (NameTaken(reservation)) {
            platform::OsFile file = OpenReservation(reservation);
            // kTrimDone only when the file opens, is the recorded reservation and unlinks with 0;
            // any failure gives kTrimNoFile. A name that is absent leaves kTrimDone.
            rc = file.IsOpen() && IsRecordedReservation(*volume_, file.Fd()) &&
                         platform::UnlinkHeldFile(file.Fd(), reservation) == 0
                     ? result::kTrimDone
                     : result::kTrimNoFile;
            if (rc == result::kTrimDone) ForgetReservation(*volume_);
        }
        job_.Progress(target_.state, 100, letter_);
        HandOver();
        job_.overProvLayoutReady = 0;
        return rc;
    }

    JobVolumes& volumes_;
    MaintenanceJob& job_;
    CTrimJob& record_;
    const int32_t letter_, percent_;
    const bool allocate_;
    const int32_t options_;
    OverProvProgressTarget target_;
    const _DEVICE_PARTITION* volume_ = nullptr;
    platform::OsFile scratch_;
};

}  // namespace

JobOutcome OverProvExThread(JobContext& context, CTrimJob& record) {
    MaintenanceJob& job = context.job;
    const OverProvExRequest& request = context.Request<OverProvExRequest>();
    const int32_t disk = request.nDrive, letter = request.nLetter, options = request.nOptions;
    const bool allocate = request.nAllocate == 1;
    job.WaitForPolls(kPollsPerHandOver, kPollWaitBound);

    job.partitions = ListNtfsVolumes(disk);
    // No NTFS volume gives kTrimNotNtfs; a letter that is not listed gives kRefused.
    int rc = result::kTrimNotNtfs;
    if (!job.partitions.empty()) {
        rc = result::kRefused;
        if (const _DEVICE_PARTITION* volume = FindListedVolume(job.partitions, letter))
            rc = OverProvExRun(context, record, request).Run(*volume);
    }
    // Under the existing option the reservation belongs to the service, so a failure does not
    // release it.
    if (allocate && !Succeeded(rc) && !(options & kOverProvExisting)) {
        // What the failed allocation made goes; the map shows it no more.
        ReleaseOverProvRecord(record, true);
        job.overProvLayoutReady = 0;
    }
    const int32_t status = OverProvResultCode(rc, true);
    if (!(options & kOverProvAnalysis)) context.Log(allocate ? kLogOverProvAllocate : kLogOverProvRelease, letter, status);
    context.volumes.ReopenHolders();
    return {.result = {status, disk, letter}};
}

}  // namespace care::host
