// Suspend: the logind stand-in on a private bus announces PrepareForSleep;
// the tray cancels a running scan of a real careagent while its delay
// inhibitor still holds the machine, lets the inhibitor go after that, and
// takes it again after the resume. While idle no cancel is sent.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

#include "desk/desk_test_app.h"
#include "desk/net/curl_http_client.h"
#include "desk/shell/http_test_server.h"
#include "link/carelink.h"
#include "notifier/private_bus.h"
#include "notifier/sleep_watcher.h"
#include "notifier/scoped_env.h"
#include "notifier/tray_dlg.h"
#include "notifier/tray_test_support.h"
#include "resources/strings/builtin_strings.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/volume_images.h"

namespace care::notifier {
namespace {

using namespace std::chrono_literals;

// The one inhibitor, in the "what:mode" form that Inhibitors returns, that logind lists while the
// watcher holds its delay lock.
const std::vector<std::string> kHeld{"sleep:delay"};

// The service's job requests, each cancel noted with the inhibitors logind
// held at that moment.
class WatchedJobs : public TrayJobs {
public:
    explicit WatchedJobs(test::LogindStandIn& logind) : logind_(logind) {}
    // logind's inhibitors are read before the cancel goes on to the service, so each entry shows
    // whether the delay inhibitor still held the machine when the cancel left.
    int Cancel() override {
        heldAtCancel.push_back(logind_.Inhibitors());
        return TrayJobs::Cancel();
    }
    std::vector<std::vector<std::string>> heldAtCancel;

private:
    test::LogindStandIn& logind_;
};

class Suspend : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desk::test::EnsureOffscreenApp(); }

    void SetUp() override {
        if (auto why = test::MountSkipReason()) GTEST_SKIP() << *why;
        env.PrivateRuntimeDir(root.Path());
        ASSERT_TRUE(bus.Running());
        ASSERT_TRUE(logind.Start());
        test::VirtualDriveSpec ssd;
        ssd.model = "SSDCare Sleep SSD";
        ssd.extra = {"Serial=SLEEP0001", "ExtendedSelfTestSeconds=600"};
        // 96 << 20 is 100663296 bytes, a 96 MiB virtual drive.
        ASSERT_TRUE(bench.AddDrive(ssd, 96 << 20, {{2048, 160000, "7", false}}));
        ASSERT_TRUE(bench.MountPartition(0, 0, test::VolumeBench::Format::Ntfs));
        ASSERT_TRUE(service.Start());

        // `jobs` is passed in so every cancel the tray sends goes through WatchedJobs and is
        // recorded.
        tray = OpenTray(TestTrayOptions(jobs));
        ASSERT_NE(tray, nullptr);
        watcher = std::make_unique<SleepWatcher>(bus.Connection(), [this] { tray->OnSuspend(); });
    }

    test::CareRoot root;
    test::ScopedEnv env;
    test::VolumeBench bench{root.Path()};
    test::ServiceProcess service;
    test::PrivateBus bus;
    test::LogindStandIn logind{bus};
    std::shared_ptr<WatchedJobs> jobs = std::make_shared<WatchedJobs>(logind);
    std::unique_ptr<CTrayDlg> tray;
    std::unique_ptr<SleepWatcher> watcher;
};

TEST_F(Suspend, ARunningScanIsCancelledBeforeTheInhibitorGoesAndItIsTakenAgainAfterResume) {
    ASSERT_TRUE(watcher->HoldsInhibitor());
    EXPECT_EQ(logind.Inhibitors(), kHeld);
    ASSERT_EQ(SSDSVCScan(0, 0), 2000);
    // The scan must be running before the suspend, or the tray would have nothing to cancel.
    ASSERT_TRUE(test::WaitUntil(
        [] {
            int status[7] = {};
            return SSDSVCTrimGetStatus(status) == 2000 && status[1] == 7;
        },
        30s));

    ASSERT_TRUE(logind.EmitPrepareForSleep(true));
    ASSERT_TRUE(Eventually([&] { return !watcher->HoldsInhibitor(); }));
    EXPECT_TRUE(Eventually([&] { return logind.Inhibitors().empty(); }));
    // Exactly one cancel, recorded while kHeld was still listed, shows that the cancel went out
    // before the inhibitor was let go.
    ASSERT_EQ(jobs->heldAtCancel.size(), 1u);
    EXPECT_EQ(jobs->heldAtCancel[0], kHeld) << "the cancel went out while the machine still waited";
    int result[3] = {};
    ASSERT_TRUE(test::WaitUntil([&] { return SSDSVCScanGetResult(result) == 2000 && result[0] != 0; }, 60s));
    // 2002 is the result of a scan ended by a cancel.
    EXPECT_EQ(result[0], 2002);

    // PrepareForSleep(false) is the resume, after which the watcher takes its delay inhibitor
    // again.
    ASSERT_TRUE(logind.EmitPrepareForSleep(false));
    EXPECT_TRUE(Eventually([&] { return watcher->HoldsInhibitor(); }));
    EXPECT_EQ(logind.Inhibitors(), kHeld);
}

// With no job running, the suspend must still release the inhibitor while WatchedJobs records no
// cancel.
TEST_F(Suspend, WhileIdleNothingIsSentAndTheInhibitorStillGoes) {
    ASSERT_TRUE(logind.EmitPrepareForSleep(true));
    ASSERT_TRUE(Eventually([&] { return !watcher->HoldsInhibitor(); }));
    EXPECT_TRUE(Eventually([&] { return logind.Inhibitors().empty(); }));
    EXPECT_TRUE(jobs->heldAtCancel.empty());
}

}  // namespace
}  // namespace care::notifier
