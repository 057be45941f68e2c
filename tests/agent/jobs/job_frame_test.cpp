// The job frame through the dispatcher, on a service object whose job
// bodies are the test's: refusals and their task-log entries (read back from
// the real log files), one job at a time, cancel, the busy mutex, thread
// start failure and the requests that must wait for a running job.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "agent/host/request_dispatch.h"
#include "agent/host/service_app.h"
#include "common/object_names.h"
#include "common/result_codes.h"
#include "planner/careplanner.h"
#include "platform/objects/named_objects.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/task_logs.h"

namespace care::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drive 0: a virtual SATA SSD of a listed model (the task log shows only
// entries of listed drives), with no volume.
constexpr int32_t kNoDisk = 0;
// Must match the Model key in kDrives, because every refusal entry's Model is compared against it.
constexpr char kModel[] = "SSDCare Demo SATA SSD 256GB";
// Written to vdrives.ini by the fixture: one 67108864-byte virtual SATA SSD backed by ssd.img. Its
// serial is checked again in the task-log entries.
constexpr char kDrives[] = R"([VirtualDrives]
RealDrives=0

[Drive0]
Flavour=SataSsd
Model=SSDCare Demo SATA SSD 256GB
Serial=QSSD0000000000000042
CapacityBytes=67108864
Image=ssd.img
)";

// The header is three int32s: code, a status word seeded with 2000, and the declared size. Payload
// ints follow from byte 12. The buffer is never under 64 bytes, so a declared size of 19 still
// holds four payload ints (bytes 12 to 27). A size of 12 gives 64 zero bytes past the header.
std::vector<std::byte> MakeRecord(int32_t code, uint32_t size, std::vector<int32_t> payload = {}) {
    std::vector<std::byte> b(std::max<std::size_t>(size, 64), std::byte{0});
    const int32_t header[3] = {code, 2000, static_cast<int32_t>(size)};
    std::memcpy(b.data(), header, sizeof header);
    for (std::size_t i = 0; i < payload.size(); ++i) std::memcpy(b.data() + 12 + 4 * i, &payload[i], 4);
    return b;
}

// The size is read back from bytes 8 to 11, and the view is clipped to the smaller of that size
// and the buffer. For example, size 19 in a 64-byte buffer views 19 bytes, and size 404 views all
// 404. The dispatcher writes its answer into the status word at bytes 4 to 7, which is returned.
int Dispatch(CZelSSDSvcApp& app, std::vector<std::byte>& record) {
    uint32_t size;
    std::memcpy(&size, record.data() + 8, 4);
    RequestView view(std::span(record.data(), std::min<std::size_t>(size, record.size())));
    DispatchRequest(app, view);
    int32_t status;
    std::memcpy(&status, record.data() + 4, 4);
    return status;
}

int Send(CZelSSDSvcApp& app, int32_t code, uint32_t size, std::vector<int32_t> payload = {}) {
    auto r = MakeRecord(code, size, std::move(payload));
    return Dispatch(app, r);
}

// A body that runs until cancelled (or told to end), then ends with 2002
// when cancelled, else 5000.
struct HeldBody {
    // Set by the fixture's destructor, so that a body that was never cancelled still returns.
    std::atomic<bool> end{false};
    // Counts entries into the body; tests expect 0 whenever a start was refused or failed to
    // launch.
    std::atomic<int> ran{0};
    // The cancel flag seen on entry; it stays -1 until a body runs.
    std::atomic<int32_t> cancelAtStart{-1};

    // Polls every 1 ms until end is set or the job's cancel flag is nonzero. It then reports
    // kJobCancelled if the flag is set and 5000 otherwise, with disk and letter 0.
    JobBody Make() {
        return [this](JobContext& context) {
            MaintenanceJob& job = context.job;
            cancelAtStart = job.CancelFlag();
            ++ran;
            while (!end && job.CancelFlag() == 0) std::this_thread::sleep_for(1ms);
            return JobOutcome{.result = {job.CancelFlag() ? result::kJobCancelled : 5000, 0, 0}};
        };
    }
};

class JobFrame : public ::testing::Test {
protected:
    // The drive list has to exist before any request names drive 0. All five starter bodies share
    // the one held body.
    JobFrame() {
        std::ofstream(root.Path() / "vdrives.ini") << kDrives;
        app.jobBodies.trim = app.jobBodies.overProv = app.jobBodies.scan = app.jobBodies.erase =
            app.jobBodies.overProvEx = body.Make();
    }
    // Without setting end first, WaitUntilIdle would block on any job the test left running
    // uncancelled.
    ~JobFrame() override {
        body.end = true;
        app.job.WaitUntilIdle({});
    }

    // Once the root reports battery power, the battery cases expect every starter to answer 2006.
    void PlugOffMains() { root.UnplugMains(); }

    test::CareRoot root;
    HeldBody body;
    CZelSSDSvcApp app{"JobFrameTest"};
};

// One refused request, with the answer and the Function and Letter its task-log entry must hold.
struct Refusal {
    const char* name;
    int32_t code;
    uint32_t size;
    std::vector<int32_t> payload;
    int expected;
    int32_t function;
    int32_t letter;
};

TEST_F(JobFrame, EachRefusalAnswersAndLeavesOneLogEntry) {
    // Every expected Letter carries this bit. The sanitize case also ORs in its last payload int,
    // giving kMask | 0x30.
    constexpr int32_t kMask = 0x40000000;
    // Each size is one byte short of a full record, and the dispatcher answers 255. The last two
    // use the full size (20 and 28), so they get past the size check and are refused with 1008 on
    // a drive without a volume.
    const Refusal shortCases[] = {
        {"TRIM one byte short", 2, 19, {kNoDisk, 1}, 255, 0, kMask},
        {"over-provisioning one byte short", 8, 27, {kNoDisk, 3, 10, 0}, 255, 3, kMask},
        {"scan one byte short", 9, 19, {kNoDisk, 0}, 255, 1, kMask},
        {"erase one byte short", 19, 31, {kNoDisk, 2, 60, 0, 0}, 255, 6, kMask},
        {"extended over-provisioning one byte short", 28, 31, {kNoDisk, 3, 10, 0, 0}, 255, 3, kMask},
        {"TRIM on a disk without NTFS", 2, 20, {kNoDisk, 1}, 1008, 0, kMask},
        {"over-provisioning release without NTFS", 8, 28, {kNoDisk, 3, 10, 0}, 1008, 4, kMask},
    };
    // Each refusal answers its code and adds one entry naming the drive.
    const auto expectRefused = [&](const Refusal& c) {
        SCOPED_TRACE(c.name);
        // The count taken first proves exactly one entry was added. The new entry is expected at
        // front().
        const auto before = test::ReadTaskLogs().size();
        EXPECT_EQ(Send(app, c.code, c.size, c.payload), c.expected);
        const auto logs = test::ReadTaskLogs();
        ASSERT_EQ(logs.size(), before + 1);
        EXPECT_EQ(logs.front().Result, c.expected);
        EXPECT_EQ(logs.front().Function, c.function);
        EXPECT_EQ(logs.front().Letter, c.letter);
        EXPECT_STREQ(logs.front().Model, kModel);
        EXPECT_STREQ(logs.front().Serial, "QSSD0000000000000042");
    };
    for (const auto& c : shortCases) expectRefused(c);

    // On battery: every starter refuses with 2006; the erase logs its mask.
    PlugOffMains();
    const Refusal batteryCases[] = {
        {"TRIM", 2, 20, {kNoDisk, 1}, 2006, 0, kMask},
        {"scan extended", 9, 20, {kNoDisk, 0}, 2006, 2, kMask},
        {"over-provisioning allocate", 8, 28, {kNoDisk, 3, 10, 1}, 2006, 3, kMask},
        {"sanitize crypto scramble", 19, 32, {kNoDisk, 8, 60, 0, 0x30}, 2006, 8, kMask | 0x30},
        {"extended over-provisioning release", 28, 32, {kNoDisk, 3, 10, 0, 0}, 2006, 4, kMask},
    };
    for (const auto& c : batteryCases) expectRefused(c);
    // The analysis of the extended over-provisioning is refused silently.
    const auto before = test::ReadTaskLogs().size();
    // A last payload int of 2 is answered 2006 like the others, but adds no entry.
    EXPECT_EQ(Send(app, 28, 32, {kNoDisk, 3, 10, 1, 2}), 2006);
    EXPECT_EQ(test::ReadTaskLogs().size(), before);
    // After twelve refusals no job is running and no body ever ran.
    EXPECT_FALSE(app.job.Running());
    EXPECT_EQ(body.ran.load(), 0);
}

TEST_F(JobFrame, OneJobAtATimeAndCancelEndsIt) {
    ASSERT_EQ(Send(app, 9, 20, {kNoDisk, 1}), 2000);
    EXPECT_TRUE(app.job.Running());
    // The body has not set a state: the status reads as the job from the
    // acceptance on, so a client polling now does not see it as ended.
    EXPECT_EQ(app.job.Status().state, kJobScanShort);
    ASSERT_TRUE(test::WaitUntil([&] { return body.ran.load() == 1; }, 10s));
    // The job mutex exists only while the job runs; the end of the test checks it is gone.
    EXPECT_TRUE(platform::NamedObjectExists(names::kJobMutex));

    // Every starter is refused while it runs, with its own log entry; so are
    // the resets that would take away what the job uses.
    const auto before = test::ReadTaskLogs().size();
    // While the scan runs, starters answer 2005, and each adds one entry.
    EXPECT_EQ(Send(app, 9, 20, {kNoDisk, 0}), 2005);
    EXPECT_EQ(Send(app, 2, 20, {kNoDisk, 1}), 2005);
    EXPECT_EQ(Send(app, 19, 32, {kNoDisk, 4, 60, 0, 0}), 2005);
    const auto logs = test::ReadTaskLogs();
    ASSERT_EQ(logs.size(), before + 3);
    for (const auto& e : logs) EXPECT_EQ(e.Result, 2005);
    // These three requests are read as the resets; they answer 255 while the job runs and 2000
    // once it has ended.
    EXPECT_EQ(Send(app, 6, 12), 255);
    EXPECT_EQ(Send(app, 30, 12), 255);
    EXPECT_EQ(Send(app, 7, 404), 255);

    // Code 3 cancels: it answers 2000, the body sees the flag and ends with kJobCancelled.
    EXPECT_EQ(Send(app, 3, 12), 2000);
    app.job.WaitUntilIdle({});
    EXPECT_EQ(app.job.scanResult.status.load(), result::kJobCancelled);
    EXPECT_FALSE(platform::NamedObjectExists(names::kJobMutex));
    EXPECT_EQ(app.job.CancelFlag(), 0) << "the end clears the cancel flag";
    EXPECT_EQ(app.job.state.load(), 0);
    EXPECT_EQ(body.ran.load(), 1);
    EXPECT_EQ(Send(app, 6, 12), 2000);
    EXPECT_EQ(Send(app, 30, 12), 2000);
}

TEST_F(JobFrame, ACancelFromBeforeTheJobDoesNotStopIt) {
    // A cancel with nothing running must leave no flag behind. The later body sees 0 on entry and
    // ends normally with 5000.
    EXPECT_EQ(Send(app, 3, 12), 2000);   // nothing runs
    ASSERT_EQ(Send(app, 9, 20, {kNoDisk, 1}), 2000);
    ASSERT_TRUE(test::WaitUntil([&] { return body.ran.load() == 1; }, 10s));
    EXPECT_EQ(body.cancelAtStart.load(), 0);
    body.end = true;
    app.job.WaitUntilIdle({});
    EXPECT_EQ(app.job.scanResult.status.load(), 5000);
}

TEST_F(JobFrame, AThreadThatCannotStartEndsTheRequestAsAFailure) {
    // Simulates a thread that cannot start, so Launch fails after Accept.
    app.job.environment.startThread = [](std::thread&, std::function<void()>) { return false; };
    EXPECT_EQ(Send(app, 19, 32, {kNoDisk, 1, 60, 0, 0}), 2003);
    EXPECT_FALSE(app.job.Running());
    EXPECT_FALSE(app.job.Running(JobKind::Erase));
    // A failed launch does not clear the erase result, so code 22 still answers the earlier 0.
    EXPECT_EQ(Send(app, 22, 16), 0) << "the last result stays";
    // A second starter fails the same way, which shows the failed one gave its slot back. A slot
    // still held would give 2005 instead.
    EXPECT_EQ(Send(app, 9, 20, {kNoDisk, 0}), 2003);
    EXPECT_EQ(app.job.Status().state, kJobIdle) << "the state set at acceptance goes back";
    EXPECT_FALSE(app.job.Running());
    EXPECT_EQ(body.ran.load(), 0);
    const auto logs = test::ReadTaskLogs();
    // Only the two failures were logged, each with 2003.
    ASSERT_EQ(logs.size(), 2u);
    for (const auto& e : logs) EXPECT_EQ(e.Result, 2003);

    app.job.environment.startThread = {};
    // Restores a real thread start; the accepted scan proves the failures left the frame usable.
    app.job.environment.startThread = [](std::thread& t, std::function<void()> run) {
        t = std::thread(std::move(run));
        return true;
    };
    EXPECT_EQ(Send(app, 9, 20, {kNoDisk, 1}), 2000) << "the slot was given back";
}

// Counts what the frame asks of the keep-awake.
struct CountingAwake : platform::KeepAwake {
    // Incremented by the frame, so the test can check one Hold and one Release around the erase.
    std::atomic<int> holds{0}, releases{0}, steps{0};
    void Hold(const std::string&, const std::string&) override { ++holds; }
    void Release() override { ++releases; }
    void Step() override { ++steps; }
};

TEST_F(JobFrame, StatusProgressAndTheEraseEnd) {
    CountingAwake awake;
    app.job.environment.keepAwake = &awake;
    std::atomic<bool> go{false};
    std::atomic<int32_t> timeout{0};
    // Holds the destructive-work mutex through HoldUntilEnd, so the frame releases it when the job
    // ends. Step and Progress are what the status request later reads.
    app.jobBodies.erase = [&](JobContext& c) {
        // An object the job holds to its end, as the erase holds its
        // destructive-work mutex.
        if (auto mutex = platform::NamedMutex::Create(names::kDestructiveWorkMutex, false))
            c.job.HoldUntilEnd(std::move(*mutex));
        // Reads the accepted payload: disk 0, mode 1, timeout 60.
        const EraseUnitRequest& request = c.Request<EraseUnitRequest>();
        timeout = request.nTimeout;
        c.job.Step();
        // The status answer shows this as state 5 and percent 40, with the mode (1) as its letter.
        c.job.Progress(5, 40, request.nMode);
        while (!go) std::this_thread::sleep_for(1ms);
        return JobOutcome{.result = {6005, request.nDrive, 0}};
    };
    ASSERT_EQ(Send(app, 19, 32, {kNoDisk, 1, 60, 0, 0x8}), 2000);
    ASSERT_TRUE(test::WaitUntil([&] { return awake.steps.load() == 1; }, 10s));
    EXPECT_EQ(timeout.load(), 60) << "the body reads the accepted record";
    EXPECT_TRUE(app.job.Running(JobKind::Erase));
    EXPECT_TRUE(platform::NamedObjectExists(names::kDestructiveWorkMutex));

    // Status request code 1 with a 40-byte record; the frame's answer is copied from byte 12.
    auto status = MakeRecord(1, 40);
    EXPECT_EQ(Dispatch(app, status), 2000);
    _TRIM_STATUS seen;
    std::memcpy(&seen, status.data() + 12, sizeof seen);
    EXPECT_EQ(seen.state, 5);
    EXPECT_EQ(seen.disk, kNoDisk);
    EXPECT_EQ(seen.percent, 40);
    EXPECT_EQ(seen.letter, 1);
    auto erase = MakeRecord(22, 16);
    // The answer word is 0 and the running word at byte 12 is 1 while the erase runs.
    EXPECT_EQ(Dispatch(app, erase), 0);   // the accepted start cleared the last result
    int32_t running;
    std::memcpy(&running, erase.data() + 12, 4);
    EXPECT_EQ(running, 1);

    go = true;
    app.job.WaitUntilIdle({});
    erase = MakeRecord(22, 16);
    // After the body returns, code 22 answers with the body's 6005 and running drops to 0.
    EXPECT_EQ(Dispatch(app, erase), 6005) << "the frame stored the erase's outcome";
    std::memcpy(&running, erase.data() + 12, 4);
    EXPECT_EQ(running, 0);
    EXPECT_EQ(app.job.state.load(), 0) << "every job ends idle";
    EXPECT_FALSE(platform::NamedObjectExists(names::kDestructiveWorkMutex));
    EXPECT_FALSE(platform::NamedObjectExists(names::kJobMutex));
    // The keep-awake is held once when the job starts and released once when it ends.
    EXPECT_EQ(awake.holds.load(), 1);
    EXPECT_EQ(awake.releases.load(), 1);
}

// Each job's outcome lands where its result request answers from, and only
// there: TRIM's table (7), over-provisioning (14), the scan (15), the erase (22).
TEST_F(JobFrame, TheFrameStoresEachOutcomeForItsResultRequest) {
    // One outcome is reused for every kind: status 4007, disk 3, letter 5, plus a single TRIM
    // entry of 1011.
    JobOutcome outcome;
    outcome.result = {4007, 3, 5};
    outcome.trim.count = 1;
    outcome.trim.entries[0] = {1011, 3, 5};
    const JobKind kinds[] = {JobKind::Trim, JobKind::OverProv, JobKind::OverProvEx, JobKind::Scan, JobKind::Erase};
    for (const JobKind kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Clearing every store first makes a leftover from the previous kind show up as a wrong
        // nonzero value.
        app.job.trimResult = {};
        app.job.overProvResult.Clear();
        app.job.scanResult.Clear();
        app.job.eraseResult = 0;
        // Accept and Launch are called directly, so no dispatcher checks or refusals apply.
        ASSERT_TRUE(app.job.Accept(kind));
        ASSERT_TRUE(app.job.Launch(kind, {app.job, DriveModeRequest{}, {}, app.jobVolumes, app.job.Pace()},
                                   [&](JobContext&) { return outcome; }));
        app.job.WaitUntilIdle({});

        auto trim = MakeRecord(7, 404);
        EXPECT_EQ(Dispatch(app, trim), 2000);
        _TRIM_RESULT table;
        std::memcpy(&table, trim.data() + 12, sizeof table);
        EXPECT_EQ(table.count, kind == JobKind::Trim ? 1 : 0);
        EXPECT_EQ(table.entries[0].status, kind == JobKind::Trim ? 1011 : 0);
        // Code 14 answers for both over-provisioning kinds and code 15 only for the scan; every
        // other kind must leave zeros.
        for (const int32_t code : {14, 15}) {
            auto triple = MakeRecord(code, 24);
            Dispatch(app, triple);
            _JOB_RESULT r;
            std::memcpy(&r, triple.data() + 12, sizeof r);
            const bool mine = code == 14 ? (kind == JobKind::OverProv || kind == JobKind::OverProvEx)
                                         : kind == JobKind::Scan;
            EXPECT_EQ(r.status, mine ? 4007 : 0) << code;
            EXPECT_EQ(r.disk, mine ? 3 : 0) << code;
            EXPECT_EQ(r.letter, mine ? 5 : 0) << code;
        }
        // Code 22 answers 4007 only after the erase and 0 after the other kinds.
        EXPECT_EQ(Send(app, 22, 16), kind == JobKind::Erase ? 4007 : 0);
    }
}

TEST_F(JobFrame, PollHandshakeCountsStatusRequests) {
    std::atomic<int> answered{-1};
    app.jobBodies.scan = [&](JobContext& c) {
        // WaitForPolls(5, 60s) returns true once five status requests have been counted, and the
        // test waits for pollCounter to read 5.
        answered = c.job.WaitForPolls(5, 60s) ? 1 : 0;
        return JobOutcome{};
    };
    ASSERT_EQ(Send(app, 9, 20, {kNoDisk, 1}), 2000);
    ASSERT_TRUE(test::WaitUntil([&] { return app.job.pollCounter.load() == 5; }, 10s));
    // A status request with a 39-byte record is refused with 255 but still lowers the counter.
    EXPECT_EQ(Send(app, 1, 39), 255);   // a refused status request counts too
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Send(app, 1, 40), 2000);
    app.job.WaitUntilIdle({});
    EXPECT_EQ(answered.load(), 1);
    // The counter starts at 5 and takes one refused and six accepted requests. Seven decrements
    // end at 0, not -2.
    EXPECT_EQ(app.job.pollCounter.load(), 0) << "never below zero";
}

}  // namespace
}  // namespace care::host
