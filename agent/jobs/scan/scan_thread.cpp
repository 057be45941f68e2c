#include "agent/jobs/scan/scan_thread.h"

#include <array>
#include <optional>

#include "agent/command/ata_smart.h"
#include "agent/command/drive_access.h"
#include "agent/jobs/maintenance_job.h"
#include "agent/jobs/scan/scan_status.h"
#include "common/result_codes.h"

namespace care::host {

namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 2000ms;

// Stops the drive's test (EXECUTE OFF-LINE IMMEDIATE, abort) and ends the
// scan with `result`, whatever the abort answered.
int32_t AbortWith(CDriveAccess& access, int32_t result) {
    AtaSmartAbortSelfTest(access);
    return result;
}

// Starts the test on the open drive and polls its status to the end.
int32_t FollowSelfTest(MaintenanceJob& job, CDriveAccess& access, bool shortTest, JobPace& pace) {
    const int started = shortTest ? AtaSmartShortSelfTest(access) : AtaSmartExtendedSelfTest(access);
    if (!Succeeded(started)) return started;
    const auto since = pace.Now();
    std::optional<std::chrono::minutes> limit;
    pace.Sleep(kPollInterval);
    job.Step();

    std::array<uint8_t, 512> data{};
    for (;;) {
        if (job.CancelFlag() != 0) return AbortWith(access, result::kJobCancelled);
        if (job.OnBattery()) return AbortWith(access, result::kTrimOnBattery);
        data.fill(0);
        if (const int read = AtaSmartRead(access, data, kSmartReadData, 0); !Succeeded(read))
            return AbortWith(access, read);
        const SelfTestReading reading = ReadSelfTestStatus(data[kSmartSelfTestStatus]);
        if (!reading.running) return reading.result;
        job.percent = reading.percent;
        // A test that stays in progress well past the drive's own estimate
        // will not end: give up on it rather than poll forever.
        if (!limit) limit = SelfTestTimeLimit(SelfTestPollingMinutes(data, !shortTest), !shortTest);
        if (pace.Now() - since > *limit) return AbortWith(access, result::kScanFatal);
        pace.Sleep(kPollInterval);
        job.Step();
    }
}

}  // namespace

JobOutcome ScanThread(JobContext& context) {
    MaintenanceJob& job = context.job;
    const DriveModeRequest& request = context.Request<DriveModeRequest>();
    const int32_t disk = request.nDrive;
    const bool shortTest = request.nMode == 1;
    job.percent = 0;
    job.state = shortTest ? kJobScanShort : kJobScanExtended;

    int32_t status;
    {
        CDriveAccess access;   // the drive is closed before the entry is written
        const int opened = access.driveHandle.Open(true, disk);
        status = opened == result::kDriveOk ? FollowSelfTest(job, access, shortTest, context.pace) : opened;
    }
    context.Log(shortTest ? kLogScanShort : kLogScanFull, context.volumes.DiskLetters(disk), status);
    // The scan reports its status alone.
    return {.result = {status, 0, 0}};
}

}  // namespace care::host
