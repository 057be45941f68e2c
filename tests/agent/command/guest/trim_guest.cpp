/*
 * Runs the TRIM job twice on the first enumerated disk through the service, first with analysis
 * set to 1 and then to 0. Each run reports its start code, the job states seen, the result table
 * and the layout from the status. FollowJob waits on the job mutex, so the first job has ended
 * before the second is requested. The service is stopped only after both runs.
 */
#include "trim_guest.h"

#include <string>

#include "common/job_records.h"
#include "guest_common.h"
#include "link/carelink.h"
#include "platform/storage/storage.h"

namespace care::guest {

namespace {

// One run: start, poll the status until the job ends, then the result table.
void RunTrim(int disk, int analysis, const std::string& phase) {
    const int rc = SSDSVCTrim(disk, analysis);
    Put("trim." + phase + ".start", rc);
    // Only a start reply of 2000 is followed; any other code ends this run once it has been
    // reported.
    if (rc != 2000) return;
    const FollowedJob job = FollowJob();
    Put("trim." + phase + ".ended", job.ended ? 1 : 0);
    Put("trim." + phase + ".states", job.states);
    host::_TRIM_RESULT result{};
    int status[7] = {};
    Put("trim." + phase + ".result", SSDSVCTrimGetResult(&result));
    Put("trim." + phase + ".count", result.count);
    // At most kTrimResultEntries statuses are printed, even when count is larger.
    for (int i = 0; i < result.count && i < static_cast<int>(host::kTrimResultEntries); ++i)
        Put("trim." + phase + ".status." + std::to_string(i), result.entries[i].status);
    // The layout in status[5] is printed only when the status request, made after the job has
    // ended, answers 2000.
    if (SSDSVCTrimGetStatus(status) == 2000) Put("trim." + phase + ".layout", status[5]);
}

}  // namespace

void TrimChecks() {
    const auto drives = platform::EnumeratePhysicalDrives();
    Put("trim.drives", static_cast<long long>(drives.size()));
    if (drives.empty()) return;
    pid_t service = 0;
    int status[7] = {};
    const bool running = StartService(service, [&] { return SSDSVCTrimGetStatus(status); });
    Put("trim.running", running ? 1 : 0);
    if (running) {
        const int disk = static_cast<int>(drives[0].number);
        RunTrim(disk, 1, "analysis");
        RunTrim(disk, 0, "sending");
    }
    Put("trim.exit", StopService(service));
}

}  // namespace care::guest
