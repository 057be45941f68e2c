// The scheduler pass on a service object over two virtual SATA SSDs without
// volumes, with the test's job bodies, the test's time and real schedule
// store, task log, power supplies and named objects: which due schedule
// starts, which is moved on and which stays due.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "agent/host/drive_table.h"
#include "agent/host/schedule_runner.h"
#include "agent/host/service_app.h"
#include "common/object_names.h"
#include "planner/careplanner.h"
#include "seams/planner_clock.h"
#include "platform/objects/named_objects.h"
#include "support/care_root.h"
#include "support/task_logs.h"
#include "support/volume_images.h"

namespace care::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Two SATA SSDs of 64 MiB (67108864 bytes) that differ only in serial and image file, so schedules
// keyed by serial are kept apart per drive.
constexpr char kDrives[] = R"([VirtualDrives]
RealDrives=0

[Drive0]
Flavour=SataSsd
Model=SSDCare Demo SATA SSD 256GB
Serial=QSSD0000000000000042
CapacityBytes=67108864
Image=ssd0.img

[Drive1]
Flavour=SataSsd
Model=SSDCare Demo SATA SSD 256GB
Serial=QSSD0000000000000043
CapacityBytes=67108864
Image=ssd1.img
)";

// The task numbers as the schedule store takes them. Optimise starts the TRIM job body and scan
// starts the scan body.
constexpr int32_t kOptimise = 0;
constexpr int32_t kScan = 1;

// A local time in March 2026 with seconds zero, passed to RunSchedules as the pass's current time.
SYSTEMTIME At(uint16_t day, uint16_t hour, uint16_t minute) {
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 3;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    return t;
}

// The store computes next runs from this time: 2 March 2026 (a Monday), 08:00.
void SetupClock(struct tm* now, void*) {
    *now = {};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 give March 2026. tm_yday 60 is
    // 0-based: January's 31 days and February's 28 make 59, which is 1 March, so 60 is 2 March.
    now->tm_year = 126;
    now->tm_mon = 2;
    now->tm_mday = 2;
    now->tm_hour = 8;
    now->tm_wday = 1;
    now->tm_yday = 60;
}

// A job body that runs until told to end. The counts are written by the
// job thread: a test that expects a start waits for it, never reads at once.
struct HeldBody {
    std::atomic<bool> end{false};
    std::atomic<int> trims{0};
    std::atomic<int> scans{0};
    // Holds the drive of the latest start, so a test can tell which due drive the pass picked.
    std::atomic<int32_t> lastDrive{-1};
    std::mutex mutex;
    std::condition_variable changed;

    JobBody Make(std::atomic<int>& counter) {
        return [this, &counter](JobContext& context) {
            {
                std::lock_guard lock(mutex);
                // The count and the drive are written under the mutex before notifying, so
                // WaitStarts' predicate, checked under the same mutex, cannot miss the start.
                lastDrive = context.Request<DriveModeRequest>().nDrive;
                ++counter;
            }
            changed.notify_all();
            std::unique_lock lock(mutex);
            // The cancel flag has no signal of its own: it is looked at often.
            while (!end && context.job.CancelFlag() == 0) changed.wait_for(lock, 1ms);
            return JobOutcome{};
        };
    }

    // Waits until `counter` reached `n` starts; false after a generous bound.
    bool WaitStarts(const std::atomic<int>& counter, int n) {
        std::unique_lock lock(mutex);
        // The predicate is checked under the mutex; the call gives false if 10 s pass without
        // enough starts.
        return changed.wait_for(lock, 10s, [&] { return counter.load() >= n; });
    }

    void End() {
        {
            std::lock_guard lock(mutex);
            // end is set under the mutex so that a body between its check and its wait cannot miss
            // the notification.
            end = true;
        }
        changed.notify_all();
    }
};

class ScheduleRunner : public ::testing::Test {
protected:
    // The order matters. The drive list is written before RefreshDriveList reads it, and the
    // bodies are installed before any pass can start a job. The clock hook makes the store compute
    // next runs from 2 March 08:00. The device semaphore has count 1 and maximum 1.
    ScheduleRunner() {
        std::ofstream(root.Path() / "vdrives.ini") << kDrives;
        app.jobBodies.trim = body.Make(body.trims);
        app.jobBodies.scan = body.Make(body.scans);
        CarePlannerSetClock(SetupClock, nullptr);
        app.deviceSemaphore = platform::NamedSemaphore::Create(names::kDeviceSemaphore, 1, 1);
        RefreshDriveList(app);
    }
    // Any held job is ended and waited for before the clock hook is removed, so no job outlives
    // the fixture.
    ~ScheduleRunner() override {
        EndJob();
        CarePlannerSetClock(nullptr, nullptr);
    }

    void EndJob() {
        body.End();
        app.job.WaitUntilIdle({});
        // end is reset so that the next started body blocks again instead of returning at once.
        body.end = false;
    }

    const char* Serial(int drive) const { return app.table.drives[drive].serial; }

    // A daily schedule at 09:00 of `task` on `drive`: next run 2 March 09:00.
    void Schedule(int drive, int32_t task, int32_t runIfMissed = 0) {
        SSDSCHEDULE_INFO_EX s{};
        s.Task = task;
        s.Schedule.Enabled = 1;
        s.Schedule.Hour = 9;
        s.Schedule.RunIfMissed = runIfMissed;
        // With the clock at 08:00, a daily 09:00 schedule gets its next run that same day, 2
        // March. The store's return value is checked as 3000.
        ASSERT_EQ(SSDSetScheduleEx(Serial(drive), &s), 3000);
        ASSERT_EQ(s.Schedule.NextRun.wDay, 2);
    }

    // The schedule is read back from the store by the drive's serial and the task number.
    SYSTEMTIME NextRun(int drive, int32_t task) const {
        SSDSCHEDULE_INFO_EX s{};
        s.Task = task;
        EXPECT_EQ(SSDGetScheduleEx(Serial(drive), &s), 3000);
        return s.Schedule.NextRun;
    }

    // A fake power supply directory with one Mains supply that is offline, which the pass takes as
    // running on battery.
    void PlugOffMains() {
        const fs::path supplies = root.Path() / "power_supply";
        fs::create_directories(supplies / "AC");
        std::ofstream(supplies / "AC" / "type") << "Mains\n";
        std::ofstream(supplies / "AC" / "online") << "0\n";
    }

    test::CareRoot root;
    HeldBody body;
    CZelSSDSvcApp app{"ScheduleRunnerTest"};
};

TEST_F(ScheduleRunner, NothingIsDueBeforeTheNextRun) {
    ASSERT_TRUE(app.table.Present(0));
    Schedule(0, kScan);
    // At 08:59 the 09:00 run is not yet due: no job starts and the next run stays on day 2.
    RunSchedules(app, At(2, 8, 59));
    EXPECT_FALSE(app.job.Running());
    EXPECT_EQ(NextRun(0, kScan).wDay, 2);
}

TEST_F(ScheduleRunner, RefusedOptimiseStaysDueAndTheDueScanStartsAndMovesOn) {
    // Drive 0 has no NTFS volume: the TRIM start is refused and logged.
    Schedule(0, kOptimise);
    Schedule(0, kScan);
    RunSchedules(app, At(2, 9, 5));
    EXPECT_TRUE(app.job.Running());
    EXPECT_EQ(NextRun(0, kOptimise).wDay, 2);
    const SYSTEMTIME scanNext = NextRun(0, kScan);
    EXPECT_EQ(scanNext.wDay, 3);
    EXPECT_EQ(scanNext.wHour, 9);
    int refusals = 0;
    // Counts log entries with function 0 and result 1008; each comparison adds 1 or 0, and exactly
    // one refusal is expected.
    for (const auto& entry : test::ReadTaskLogs()) refusals += entry.Function == 0 && entry.Result == 1008;
    EXPECT_EQ(refusals, 1);
    EndJob();
    EXPECT_EQ(body.scans.load(), 1);
    EXPECT_EQ(body.trims.load(), 0);
}

TEST_F(ScheduleRunner, MissedScheduleRunsOnlyWithRunIfMissed) {
    struct Case {
        const char* name;
        int32_t runIfMissed;
        int scans;
    };
    // At 09:20 the 09:00 run counts as missed, while 09:05 above did not. With RunIfMissed 0
    // nothing starts; with 1 it runs late. In both cases the schedule moves to day 3.
    for (const Case c : {Case{"moved on without a run", 0, 0}, Case{"run late", 1, 1}}) {
        SCOPED_TRACE(c.name);
        body.scans = 0;
        Schedule(0, kScan, c.runIfMissed);
        RunSchedules(app, At(2, 9, 20));
        // Waiting for idle first makes the start count final before it is read.
        EndJob();
        EXPECT_EQ(body.scans.load(), c.scans);
        EXPECT_EQ(NextRun(0, kScan).wDay, 3);
    }
}

TEST_F(ScheduleRunner, BusyMachineStartsNothingAndKeepsTheScheduleDue) {
    Schedule(0, kScan);
    {
        SCOPED_TRACE("on battery");
        PlugOffMains();
        // On battery the pass starts nothing, and the schedule keeps its day 2 run.
        RunSchedules(app, At(2, 9, 1));
        EXPECT_FALSE(app.job.Running());
        EXPECT_EQ(NextRun(0, kScan).wDay, 2);
        // Removing the supplies ends the battery state before the next block.
        fs::remove_all(root.Path() / "power_supply");
    }
    {
        SCOPED_TRACE("another job runs");
        Schedule(1, kScan);
        // Drive 0's scan is still due from above, so it is the one that starts. Drive 1 waits
        // because each pass starts one job.
        RunSchedules(app, At(2, 9, 1));   // starts drive 0's scan
        ASSERT_TRUE(body.WaitStarts(body.scans, 1));
        Schedule(0, kScan);
        // While drive 0's job is held, a second pass starts nothing, and both schedules stay due
        // on day 2.
        RunSchedules(app, At(2, 9, 2));
        EXPECT_EQ(body.scans.load(), 1);
        EXPECT_EQ(NextRun(0, kScan).wDay, 2);
        EXPECT_EQ(NextRun(1, kScan).wDay, 2);
        EndJob();
    }
    {
        SCOPED_TRACE("a job of another program holds the operation mutex");
        // The test holds the job mutex as another program would. The pass starts nothing and
        // leaves drive 0 due.
        auto job = platform::NamedMutex::Create(names::kJobMutex, false);
        ASSERT_TRUE(job.has_value());
        RunSchedules(app, At(2, 9, 3));
        EXPECT_EQ(body.scans.load(), 1);
        EXPECT_EQ(NextRun(0, kScan).wDay, 2);
    }
}

TEST_F(ScheduleRunner, BusyDriveMovesItsScheduleOnWithoutARun) {
    {
        SCOPED_TRACE("destructive work runs");
        Schedule(0, kScan);
        // While the destructive-work mutex exists, the due scan is moved to day 3 without a start,
        // unlike the busy-machine cases that keep it due.
        auto eraser = platform::NamedMutex::Create(names::kDestructiveWorkMutex, false);
        ASSERT_TRUE(eraser.has_value());
        RunSchedules(app, At(2, 9, 1));
        EXPECT_FALSE(app.job.Running());
        EXPECT_EQ(NextRun(0, kScan).wDay, 3);
    }
    {
        SCOPED_TRACE("drive locked");
        Schedule(0, kScan);
        Schedule(1, kScan);
        // Bit 2 of IDENTIFY word 256 marks the drive as locked. Drive 0 is moved on without a run,
        // and the same pass goes on to start drive 1.
        app.table.drives[0].identify[256] |= 0x04;   // security word: locked
        RunSchedules(app, At(2, 9, 1));
        EXPECT_EQ(NextRun(0, kScan).wDay, 3);
        // The pass went on to drive 1, which is not locked.
        EndJob();
        EXPECT_EQ(body.scans.load(), 1);
        EXPECT_EQ(body.lastDrive.load(), app.table.drives[1].diskNumber);
    }
}

TEST_F(ScheduleRunner, TwoDueDrivesStartOnePerPass) {
    ASSERT_TRUE(app.table.Present(1));
    Schedule(0, kScan);
    Schedule(1, kScan);
    RunSchedules(app, At(2, 9, 1));
    ASSERT_TRUE(body.WaitStarts(body.scans, 1));
    EXPECT_EQ(body.lastDrive.load(), app.table.drives[0].diskNumber);
    // Drive 1 stays due on day 2 until a later pass, after drive 0's job has ended, starts it at
    // 09:02.
    EXPECT_EQ(NextRun(1, kScan).wDay, 2);
    EndJob();
    RunSchedules(app, At(2, 9, 2));
    EndJob();
    EXPECT_EQ(body.scans.load(), 2);
    EXPECT_EQ(body.lastDrive.load(), app.table.drives[1].diskNumber);
    EXPECT_EQ(NextRun(1, kScan).wDay, 3);
}

// A drive with a mounted NTFS volume: the due optimise schedule starts the
// TRIM job on that drive and is moved on to its next run.
TEST(ScheduleRunnerNtfs, DueOptimiseStartsTheTrimJobAndMovesOn) {
    // Mounting NTFS is not possible everywhere, so the test is skipped with the helper's reason.
    if (auto why = test::MountSkipReason()) GTEST_SKIP() << *why;
    test::CareRoot root;
    test::VolumeBench bench(root.Path());
    test::VirtualDriveSpec ssd;
    ssd.model = "SSDCare Demo SATA SSD 256GB";
    ssd.extra = {"Serial=QSSD0000000000000077"};
    // A 96 MiB drive with one partition from sector 2048 spanning 150000 sectors, formatted and
    // mounted as NTFS below.
    ASSERT_TRUE(bench.AddDrive(ssd, 96ull << 20, {{2048, 150000, "7", false}}));
    ASSERT_TRUE(bench.MountPartition(0, 0, test::VolumeBench::Format::Ntfs));

    HeldBody body;
    CZelSSDSvcApp app{"ScheduleRunnerNtfsTest"};
    app.jobBodies.trim = body.Make(body.trims);
    app.deviceSemaphore = platform::NamedSemaphore::Create(names::kDeviceSemaphore, 1, 1);
    CarePlannerSetClock(SetupClock, nullptr);
    ASSERT_TRUE(RefreshDriveList(app));
    ASSERT_TRUE(app.table.Present(0));

    SSDSCHEDULE_INFO_EX s{};
    s.Task = kOptimise;
    s.Schedule.Enabled = 1;
    // Frequency 1 with Weekday 1 is a weekly run on Monday. It is due at 2 March 09:30 and is
    // moved on one week, to 9 March 09:30.
    s.Schedule.Frequency = 1;   // weekly, Monday 09:30
    s.Schedule.Weekday = 1;
    s.Schedule.Hour = 9;
    s.Schedule.Minute = 30;
    ASSERT_EQ(SSDSetScheduleEx(app.table.drives[0].serial, &s), 3000);
    RunSchedules(app, At(2, 9, 30));
    EXPECT_TRUE(app.job.Running());
    SSDSCHEDULE_INFO_EX stored{};
    stored.Task = kOptimise;
    EXPECT_EQ(SSDGetScheduleEx(app.table.drives[0].serial, &stored), 3000);
    EXPECT_EQ(stored.Schedule.NextRun.wDay, 9);
    EXPECT_EQ(stored.Schedule.NextRun.wMinute, 30);
    body.End();
    // The body is ended and the job waited for before the clock hook is removed and the counts are
    // read.
    app.job.WaitUntilIdle({});
    CarePlannerSetClock(nullptr, nullptr);
    EXPECT_EQ(body.trims.load(), 1);
    EXPECT_EQ(body.lastDrive.load(), app.table.drives[0].diskNumber);
}

}  // namespace
}  // namespace care::host
