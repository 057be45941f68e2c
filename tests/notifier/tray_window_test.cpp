// The tray window, offscreen, over a real careagent serving a virtual SSD
// with a mounted NTFS volume: the icon and tip while idle and while a job
// runs, the menu's states, Cancel Task ending the job with 2002, and a
// failed poll leaving everything as it was.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QLockFile>
#include <QMenu>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "common/object_names.h"
#include "desk/desk_test_app.h"
#include "desk/net/curl_http_client.h"
#include "desk/shell/http_test_server.h"
#include "desk/shell/single_instance.h"
#include "link/carelink.h"
#include "notifier/scoped_env.h"
#include "notifier/tray_dlg.h"
#include "notifier/tray_test_support.h"
#include "platform/objects/named_objects.h"
#include "resources/strings/builtin_strings.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/volume_images.h"

namespace care::notifier {
namespace {

using namespace std::chrono_literals;

constexpr char kTrayAppName[] = "SSD Care Notifier";   // [App] TrayAppName of the shipped settings
constexpr char kDeskMutex[] = "SSDCareDeskInstance";    // [App] AppMutex

class TrayWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desk::test::EnsureOffscreenApp(); }

    void SetUp() override {
        if (auto why = test::MountSkipReason()) GTEST_SKIP() << *why;
        env.PrivateRuntimeDir(root.Path());
        test::VirtualDriveSpec ssd;
        ssd.model = "SSDCare Tray SSD";
        ssd.extra = driveKeys;
        ASSERT_TRUE(bench.AddDrive(ssd, 96 << 20, {{2048, 160000, "7", false}}));
        ASSERT_TRUE(bench.MountPartition(0, 0, test::VolumeBench::Format::Ntfs));
        ASSERT_TRUE(service.Start());
        tray = OpenTray(TestTrayOptions(answerLog));
        ASSERT_NE(tray, nullptr);
    }

    QString Tip() { return tray->TrayIcon().toolTip(); }
    qint64 IconKey() { return tray->TrayIcon().icon().cacheKey(); }

    // Ticks until the tip matches `pattern`.
    bool TickUntilTip(const std::string& pattern) {
        const std::regex re(pattern);
        return test::WaitUntil(
            [&] {
                tray->OnTimer();
                return std::regex_match(Tip().toStdString(), re);
            },
            60s);
    }

    // Ticks until the service answers a poll with `state`.
    bool TickUntilAnswer(int32_t state) {
        return test::WaitUntil(
            [&] {
                tray->OnTimer();
                return !answerLog->answers.empty() && answerLog->answers.back().state == state;
            },
            60s);
    }

    // What the tip of a scan says: the percent the service gave.
    static std::string ScanTip(const host::_TRIM_STATUS& status) {
        return "Scanning..." + std::to_string(status.percent) + "%";
    }

    QAction* MenuEntry(const char* text) {
        for (QAction* action : tray->PopupMenu()->actions())
            if (action->text() == text) return action;
        return nullptr;
    }

    // The tray's polls go to the service; each answer is kept.
    struct AnswerLog : TrayJobs {
        int GetStatus(host::_TRIM_STATUS& status) override {
            const int result = TrayJobs::GetStatus(status);
            if (result % 100 == 0) answers.push_back(status);
            return result;
        }
        std::vector<host::_TRIM_STATUS> answers;
    };

    // Settings of the virtual SSD beside its model.
    std::vector<std::string> driveKeys{"Serial=TRAY0001", "SelfTestSeconds=600", "ExtendedSelfTestSeconds=600"};
    std::shared_ptr<AnswerLog> answerLog = std::make_shared<AnswerLog>();
    test::CareRoot root;
    test::ScopedEnv env;
    test::VolumeBench bench{root.Path()};
    test::ServiceProcess service;
    std::unique_ptr<CTrayDlg> tray;
};

TEST_F(TrayWindow, AScanAnimatesTheIconShowsItsProgressAndCancelTaskEndsIt) {
    // Idle at start: the first answer sets the name and the normal icon.
    tray->OnTimer();
    EXPECT_EQ(Tip(), kTrayAppName);
    EXPECT_EQ(IconKey(), tray->NormalIcon().cacheKey());
    EXPECT_FALSE(MenuEntry("&Cancel Task")->isEnabled());
    EXPECT_TRUE(MenuEntry("&Open")->isEnabled()) << "caredesk does not run";
    {
        // caredesk holds its lock but no window answers: nothing to open or start.
        QLockFile held(desk::InstanceLockPath(kDeskMutex));
        ASSERT_TRUE(held.tryLock(0));
        EXPECT_FALSE(MenuEntry("&Open")->isEnabled());
    }

    // The extended test: its tip says the percent of the answer it came from.
    ASSERT_EQ(SSDSVCScan(0, 0), 2000);
    ASSERT_TRUE(TickUntilAnswer(host::kJobScanExtended));
    EXPECT_EQ(Tip().toStdString(), ScanTip(answerLog->answers.back()));
    // Every tick shows the next frame, and the tip follows the answer (a
    // poll without one keeps the tip of the last).
    for (int i = 0; i < 3; ++i) {
        const int frame = tray->FrameIndex();
        tray->OnTimer();
        EXPECT_EQ(tray->FrameIndex(), (frame + 1) % kAnimationFrames);
        EXPECT_EQ(IconKey(), tray->FrameIcon(tray->FrameIndex()).cacheKey());
        ASSERT_EQ(answerLog->answers.back().state, host::kJobScanExtended);
        EXPECT_EQ(Tip().toStdString(), ScanTip(answerLog->answers.back()));
    }

    QAction* cancel = MenuEntry("&Cancel Task");
    ASSERT_TRUE(cancel->isEnabled());
    cancel->trigger();
    int result[3] = {};
    ASSERT_TRUE(test::WaitUntil([&] { return SSDSVCScanGetResult(result) == 2000 && result[0] != 0; }, 60s));
    EXPECT_EQ(result[0], 2002);

    // Back to idle: name and normal icon once, then nothing changes.
    ASSERT_TRUE(TickUntilTip(kTrayAppName));
    EXPECT_EQ(IconKey(), tray->NormalIcon().cacheKey());
    const int frame = tray->FrameIndex();
    tray->OnTimer();
    EXPECT_EQ(tray->FrameIndex(), frame);
    EXPECT_FALSE(MenuEntry("&Cancel Task")->isEnabled());
}

// The window over a drive slow to answer IDENTIFY, as a busy drive is. A
// job's thread reads its drive before it reports any progress, so for that
// long the status is what the service set when it accepted the job.
class TrayWindowOnBusyDrive : public TrayWindow {
protected:
    TrayWindowOnBusyDrive() { driveKeys.push_back("IdentifyDelayMs=300"); }
};

TEST_F(TrayWindowOnBusyDrive, ATrimAnalysisShowsTheVolumesLetterAndPercent) {
    _DRIVE_INFO_REPLY reply{};
    ASSERT_EQ(SSDSVCGetDriveInfo(0, &reply) % 100, 0);
    ASSERT_EQ(reply.volumeCount, 1);
    const char letter = static_cast<char>('A' + reply.volumes[0].letterIndex);
    const std::string analysing = std::string("Analyzing( ") + letter + ": )...";

    // Started by another program: the first poll after the start already
    // shows it, with the volume's letter and the percent. On a loaded machine
    // the job's thread may be past its analysis by then (preparing the
    // volume, a state without a text, while it waits for polls); that job is
    // cancelled and the next one started, until a first poll finds the
    // analysis.
    host::_TRIM_STATUS first{};
    for (int attempt = 0; attempt < 20; ++attempt) {
        ASSERT_EQ(SSDSVCTrim(0, 1), 2000);
        const std::size_t before = answerLog->answers.size();
        tray->OnTimer();
        ASSERT_EQ(answerLog->answers.size(), before + 1) << "the first poll is answered";
        first = answerLog->answers.back();
        ASSERT_NE(first.state, host::kJobIdle) << "the first poll after the start sees the job";
        if (first.state == host::kJobTrimAnalysis) break;
        ASSERT_EQ(SSDSVCTrimCancel(), 2000);
        ASSERT_TRUE(test::WaitUntil(
            [&] {
                tray->OnTimer();
                return !platform::NamedObjectExists(names::kJobMutex);
            },
            60s));
    }
    ASSERT_EQ(first.state, host::kJobTrimAnalysis);
    EXPECT_EQ(first.letter, reply.volumes[0].letterIndex);
    EXPECT_EQ(Tip().toStdString(), analysing + std::to_string(first.percent) + "%");
    EXPECT_EQ(IconKey(), tray->FrameIcon(tray->FrameIndex()).cacheKey());

    // Every tick until the job ends shows what the answer it got says: the
    // analysis with the volume's letter and the percent the service gave,
    // the program's name once idle. A state without a text (the
    // preparation), or a poll without an answer, keeps the tip before.
    std::string expected = Tip().toStdString();
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            const std::size_t before = answerLog->answers.size();
            tray->OnTimer();
            bool idle = false;
            if (answerLog->answers.size() > before) {
                const host::_TRIM_STATUS got = answerLog->answers.back();
                if (got.state == host::kJobTrimAnalysis) {
                    EXPECT_EQ(got.letter, reply.volumes[0].letterIndex);
                    expected = analysing + std::to_string(got.percent) + "%";
                }
                idle = got.state == host::kJobIdle;
                if (idle) expected = kTrayAppName;
            }
            EXPECT_EQ(Tip().toStdString(), expected);
            return idle;
        },
        60s));
    EXPECT_EQ(IconKey(), tray->NormalIcon().cacheKey());
}

TEST_F(TrayWindow, AFailedPollKeepsTheLastTipAndIcon) {
    ASSERT_EQ(SSDSVCScan(0, 0), 2000);
    ASSERT_TRUE(TickUntilAnswer(host::kJobScanExtended));
    const QString tip = Tip();
    EXPECT_EQ(tip.toStdString(), ScanTip(answerLog->answers.back()));
    const int frame = tray->FrameIndex();
    const qint64 icon = IconKey();
    // The client library gives up on the stopped service's first request
    // after its time-out; the later ones fail at once.
    service.Stop();
    for (int i = 0; i < 3; ++i) tray->OnTimer();
    EXPECT_EQ(Tip(), tip);
    EXPECT_EQ(tray->FrameIndex(), frame);
    EXPECT_EQ(IconKey(), icon);
    EXPECT_TRUE(MenuEntry("&Cancel Task")->isEnabled()) << "the last answer was a running scan";
}

}  // namespace
}  // namespace care::notifier
