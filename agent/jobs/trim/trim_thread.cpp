#include "agent/jobs/trim/trim_thread.h"

#include <chrono>
#include <thread>

#include "agent/jobs/job_percent.h"
#include "agent/jobs/trim/trim_layout.h"
#include "common/result_codes.h"
#include "platform/volumes/volumes.h"

namespace care::host {

namespace {

using namespace std::chrono_literals;

int TrimLayoutProgress(int event, int32_t letter, uint64_t total, uint64_t done, void* user) {
    auto& job = *static_cast<MaintenanceJob*>(user);
    if (letter == 0) return job.CancelFlag();
    int32_t percent = job.percent.load();
    if (event == 1) percent = total == 0 ? 0 : CalcPercent(total, done);
    return job.Progress(kJobTrimAnalysis, percent, letter);
}

int TrimProgress(int event, int32_t letter, uint64_t value, void* user) {
    auto& job = *static_cast<MaintenanceJob*>(user);
    if (letter == 0) return job.CancelFlag();
    if (event >= 0 && event <= 3) return job.Progress(kJobTrimPreparing, 0, letter);
    if (event == 4) return job.Progress(kJobTrimSending, static_cast<int32_t>(value), letter);
    job.letter = letter;
    return job.CancelFlag();
}

void RemoveLeftovers(const _DEVICE_PARTITION& volume) {
    if (auto v = platform::FindVolume(static_cast<char>('A' + volume.volume.letterIndex)))
        RemoveLeftoverTrimFillers(v->mountPoint);
}

}  // namespace

CTrimJob& TrimEngines::At(std::size_t i) {
    if (!jobs[i]) jobs[i] = std::make_unique<CTrimJob>();
    return *jobs[i];
}

TrimEngines::~TrimEngines() {
    for (auto& j : jobs)
        if (j) j->callback = nullptr;
    DeleteAll();
}

void TrimEngines::DeleteAll() {
    for (auto& j : jobs)
        if (j) j->DeleteTrimFiller();
}

JobOutcome TrimThread(JobContext& context, TrimEngines& engines) {
    MaintenanceJob& job = context.job;
    const DriveModeRequest& request = context.Request<DriveModeRequest>();
    const int32_t disk = request.nDrive;
    const bool analysis = request.nMode == 1;
    const _DRIVE_INFO& drive = context.drive;
    // The table carries on from the last run: a sending run sends what the
    // analysis left good.
    JobOutcome outcome{.trim = job.trimResult};
    _TRIM_RESULT& out = outcome.trim;
    const std::size_t listed = std::min<std::size_t>(job.partitions.size(), kTrimResultEntries);
    auto record = [&](std::size_t i, int32_t status) {
        out.entries[i].status = status;
        context.Log(kLogTrim, out.entries[i].letter, status);
    };
    auto engine = [&](std::size_t i) -> CTrimJob& {
        CTrimJob& e = engines.At(i);
        e.machine.onBattery = [&job] { return job.OnBattery(); };
        e.machine.keepAwake = [&job] { job.Step(); };
        e.machine.cancelled = [&job] { return job.CancelFlag() != 0; };
        return e;
    };
    // Prepares volume i afresh: what an earlier run of the service left there
    // goes first, then the filler, its extents and ranges; the clients are
    // then given time to see the volume's state.
    auto prepare = [&](std::size_t i) -> int {
        const _DEVICE_PARTITION& vol = job.partitions[i];
        CTrimJob& e = engine(i);
        e.DeleteTrimFiller();
        RemoveLeftovers(vol);
        int rc = e.PrepareVolumeTrim(vol, TrimProgress, &job);
        job.WaitForPolls(kPollsPerHandOver, kPollWaitBound);
        // A cancel up to the end of the hand-over ends the volume as cancelled.
        if (job.CancelFlag()) rc = result::kJobCancelled;
        return rc;
    };

    if (!analysis) {
        // An entry of another volume (after a reset, or from another disk's
        // analysis) says nothing about the volume now in its place.
        for (std::size_t i = 0; i < listed; ++i) {
            const int32_t letter = job.partitions[i].volume.letterIndex;
            if (out.entries[i].disk != disk || out.entries[i].letter != letter) out.entries[i] = {0, disk, letter};
        }
    }
    if (job.trimLayoutReady.load() == 0) {
        if (analysis) {
            out = _TRIM_RESULT{};
            for (std::size_t i = 0; i < listed; ++i) {
                const auto& vol = job.partitions[i];
                out.count = static_cast<int32_t>(i + 1);
                out.entries[i] = {0, disk, vol.volume.letterIndex};
                CFreeSpaceScan& scan = job.scans[i];
                scan.partition = vol;
                scan.onBattery = [&job] { return job.OnBattery(); };
                scan.keepAwake = [&job] { job.Step(); };
                int rc = scan.Run(TrimLayoutProgress, &job);
                if (job.CancelFlag()) rc = result::kJobCancelled;
                if (!Succeeded(rc)) record(i, rc);
            }
        }
        for (std::size_t i = 0; i < listed && !job.CancelFlag(); ++i) {
            if (!Succeeded(out.entries[i].status)) continue;
            const int rc = prepare(i);
            if (!Succeeded(rc)) record(i, rc);
        }
        if (analysis && !job.CancelFlag()) {
            std::vector<CTrimJob*> list;
            for (std::size_t i = 0; i < listed; ++i) list.push_back(&engines.At(i));
            const TrimLayoutSource source{{job.partitions.data(), listed}, {job.scans.data(), listed}, list};
            BuildTrimLayout(job.trimLayout, drive.sectorCount, source, [&job] { return job.CancelFlag() != 0; });
            job.trimLayoutReady = 1;
        }
    }

    if (!analysis && !job.CancelFlag()) {
        for (std::size_t i = 0; i < listed; ++i) {
            if (!Succeeded(out.entries[i].status)) continue;
            const _DEVICE_PARTITION& vol = job.partitions[i];
            int rc = result::kJobCancelled;
            if (!job.CancelFlag()) {
                // Ranges prepared for another disk or volume are never sent here.
                rc = engine(i).PreparedFor(vol) ? result::kTrimDone : prepare(i);
                if (Succeeded(rc) && !job.CancelFlag()) rc = engine(i).SendVolumeTrim(vol);
                if (job.CancelFlag()) rc = result::kJobCancelled;
            }
            record(i, rc);
        }
    }

    bool anyGood = false;
    for (int32_t i = 0; i < out.count && i < kTrimResultEntries; ++i) anyGood = anyGood || Succeeded(out.entries[i].status);
    // A stop or cancel also ends the analysis's fillers: nothing is left behind
    // that no sending run would delete.
    if (!analysis || !anyGood || job.CancelFlag()) {
        if (!analysis || !anyGood) std::this_thread::sleep_for(800ms);
        job.trimLayoutReady = 0;
        engines.DeleteAll();
    }
    return outcome;
}

}  // namespace care::host
