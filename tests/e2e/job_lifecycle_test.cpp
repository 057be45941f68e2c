// Jobs in a real careagent: a TRIM analysis of a virtual SSD's NTFS volume
// (mounted through ntfs-3g) runs its free-space scan and waits for clients'
// status polls; meanwhile every other start is refused, cancel ends it as
// cancelled, and the service's stop waits for it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/job_records.h"
#include "common/object_names.h"
#include "link/carelink.h"
#include "planner/careplanner.h"
#include "platform/objects/named_objects.h"
#include "platform/service/service_dispatcher.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/volume_images.h"
#include "support/task_logs.h"

namespace care::test {
namespace {

using namespace std::chrono_literals;
using host::_TRIM_RESULT;

constexpr char kModel[] = "SSDCare Demo SATA SSD 256GB";

bool JobRunning() { return platform::NamedObjectExists(names::kJobMutex); }

class JobLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = MountSkipReason()) GTEST_SKIP() << *why;
        VirtualDriveSpec ssd;
        ssd.model = kModel;
        ssd.extra = {"Serial=QSSD0000000000000042"};
        ASSERT_TRUE(bench.AddDrive(ssd, 96 << 20, {{2048, 160000, "7", false}}));
        ASSERT_TRUE(bench.MountPartition(0, 0, VolumeBench::Format::Ntfs));
        ASSERT_TRUE(service.Start());
    }

    // Starts a TRIM analysis of drive 0 and waits until its thread holds the
    // busy mutex (it then scans and waits for status polls).
    void StartAnalysis() {
        ASSERT_EQ(SSDSVCTrim(0, 1), 2000);
        ASSERT_TRUE(WaitUntil(JobRunning, 10s));
    }

    _TRIM_RESULT Result() {
        _TRIM_RESULT r{};
        EXPECT_TRUE(WaitUntil([&] { return SSDSVCTrimGetResult(&r) == 2000; }, 20s));
        return r;
    }

    CareRoot root;
    VolumeBench bench{root.Path()};
    ServiceProcess service;
};

TEST_F(JobLifecycle, SecondStartIsRefusedAndCancelEndsTheJob) {
    StartAnalysis();
    EXPECT_EQ(SSDSVCTrim(0, 1), 2005);
    EXPECT_EQ(SSDSVCScan(0, 1), 2005);
    char layout[700];
    EXPECT_EQ(SSDSVCTrimGetResult(layout), 255) << "no result while the job runs";
    EXPECT_EQ(SSDSVCTrimReset(), 255) << "nothing is reset under a running job";

    EXPECT_EQ(SSDSVCTrimCancel(), 2000);
    ASSERT_TRUE(WaitUntil([] { return !JobRunning(); }, 20s));
    const _TRIM_RESULT r = Result();
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.entries[0].status, 2002) << "the volume's scan succeeded, then the job was cancelled";
    EXPECT_EQ(r.entries[0].disk, 0);
    EXPECT_GE(r.entries[0].letter, 2);

    // The two refusals and the cancelled volume, each once.
    int refused = 0, cancelled = 0;
    for (const auto& e : ReadTaskLogs()) {
        EXPECT_EQ(std::string(e.Model), kModel);
        refused += e.Result == 2005;
        cancelled += e.Result == 2002 && e.Function == 0 && e.Letter == r.entries[0].letter;
    }
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(cancelled, 1);

    // The cancel ended with the job: the next one runs until clients poll.
    // The status is read after the job was seen ended, so it is the one the
    // job left behind, not one read while it was still running.
    StartAnalysis();
    int status[7];
    ASSERT_TRUE(WaitUntil(
        [&] {
            const bool ended = !JobRunning();
            SSDSVCTrimGetStatus(status);
            return ended;
        },
        20s));
    EXPECT_EQ(status[1], 0) << "idle";
    EXPECT_EQ(Result().entries[0].status, 1007) << "the volume has less free space than the TRIM reserve";
}

TEST_F(JobLifecycle, NothingStartsOnBattery) {
    root.UnplugMains();
    EXPECT_EQ(SSDSVCTrim(0, 1), 2006);
    EXPECT_EQ(SSDSVCScan(0, 0), 2006);
    EXPECT_FALSE(JobRunning());

    std::ofstream(root.Path() / "power_supply" / "AC" / "online") << "1\n";
    StartAnalysis();
    EXPECT_EQ(SSDSVCTrimCancel(), 2000);
    ASSERT_TRUE(WaitUntil([] { return !JobRunning(); }, 20s));
}

TEST_F(JobLifecycle, StopWaitsForTheRunningJob) {
    StartAnalysis();
    const int status = service.Stop();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(JobRunning());
    // The job ended, cancelled, and logged it before the service went.
    int cancelled = 0;
    for (const auto& e : ReadTaskLogs()) cancelled += e.Result == 2002 && e.Function == 0;
    EXPECT_EQ(cancelled, 1);
    auto last = platform::ReadServiceStatus(TestServiceName());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->state, platform::ServiceState::Stopped);
}

}  // namespace
}  // namespace care::test
