/*
 * Adapts the TRIM engine's and the free-space scan's callbacks to the maintenance job. Each
 * callback reads the OverProvProgressTarget passed as `user`, writes the letter and percent to the
 * job, and returns the job's cancel flag so the engine stops once it is set.
 */
#include "agent/jobs/overprov/over_prov_progress.h"

#include "agent/jobs/job_percent.h"
#include "common/result_codes.h"

namespace care::host {

namespace {

int Progress(int event, int32_t letter, uint64_t value, void* user) {
    auto& target = *static_cast<OverProvProgressTarget*>(user);
    MaintenanceJob& job = *target.job;
    // Events 6 and -1 carry no letter: the volume worked on stays shown.
    if (letter != 0) job.letter = letter;
    // Only event 4 moves the percent, shown with the stored letter, so an event without a letter
    // keeps the last one.
    if (event == 4) job.Progress(target.state, static_cast<int32_t>(value), job.letter.load());
    return job.CancelFlag();
}

}  // namespace

int OverProvProgress(int event, int32_t letter, uint64_t value, void* user) {
    return Progress(event, letter, value, user);
}

int OverProvExProgress(int event, int32_t letter, uint64_t value, void* user) {
    return Progress(event, letter, value, user);
}

int OverProvExLayoutProgress(int event, int32_t letter, uint64_t total, uint64_t done, void* user) {
    auto& target = *static_cast<OverProvProgressTarget*>(user);
    MaintenanceJob& job = *target.job;
    // A scan event without a letter changes nothing and only answers the cancel flag.
    if (letter == 0) return job.CancelFlag();
    int32_t percent = job.percent.load();
    // Event 1 takes the percent of done against total, and a total of 0 gives 0 instead of a
    // division; other events keep the job's current percent.
    if (event == 1) percent = total == 0 ? 0 : CalcPercent(total, done);
    return job.Progress(kJobOverProvAnalysis, percent, letter);
}

const _DEVICE_PARTITION* FindListedVolume(const std::vector<_DEVICE_PARTITION>& volumes, int32_t letter) {
    for (const auto& v : volumes)
        if (v.volume.letterIndex == letter) return &v;
    return nullptr;
}

platform::OsFile& HolderOf(JobVolumes& volumes, int32_t letter, platform::OsFile& scratch) {
    platform::OsFile* held = volumes.Holder(letter);
    return held ? *held : scratch;
}

int32_t OverProvResultCode(int code, bool keepJobCodes) {
    // Example: with keepJobCodes, a code in kServiceOk's hundred stays as it is; 1005 becomes
    // kOverProvFamily + 5.
    if (keepJobCodes && code / 100 == result::kServiceOk / 100) return code;
    return result::kOverProvFamily + code % 100;
}

}  // namespace care::host
