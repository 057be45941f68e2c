// The tray's notices, offscreen: health warnings once per disk, and the
// daily update checks against a real HTTP server on 127.0.0.1 on an
// injected clock. The drives come from a small drive source standing in
// for the service, so each health value and flag can be set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QScreen>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "desk/desk_test_app.h"
#include "desk/net/curl_http_client.h"
#include "desk/shell/app_settings_record.h"
#include "desk/shell/http_test_server.h"
#include "notifier/scoped_env.h"
#include "notifier/tray_dlg.h"
#include "notifier/tray_test_support.h"
#include "resources/strings/builtin_strings.h"
#include "support/care_root.h"
#include "support/service_process.h"

namespace care::notifier {
namespace {

using namespace std::chrono_literals;

// The tests compare window titles and message text against this name.
constexpr char kTrayAppName[] = "SSD Care Notifier";   // [App] TrayAppName of the shipped settings
// This model also names the section of the firmware list, so list entries apply to these drives.
constexpr char kModel[] = "SSDCare Notice SSD";

struct DriveSpec {
    int32_t health = 0;
    uint32_t flags = 0;
    std::string firmware = "1.0";
};

// Answers drive information for the disks it was given.
class FixedDrives : public desk::DriveSource {
public:
    explicit FixedDrives(std::map<int, DriveSpec> drives) : drives_(std::move(drives)) {}
    int GetDriveInfo(int disk, void* reply) override {
        const auto it = drives_.find(disk);
        // An unknown disk returns a nonzero status and leaves `reply` untouched.
        if (it == drives_.end()) return 5;
        // Zero-initialising `r` lets each strncpy of size minus one leave a terminating zero, and
        // it ends the copied friendly name.
        _DRIVE_INFO_REPLY r{};
        r.info.diskNumber = disk;
        r.info.health = it->second.health;
        r.info.flags = it->second.flags;
        std::strncpy(r.info.model, kModel, sizeof r.info.model - 1);
        std::strncpy(r.info.firmware, it->second.firmware.c_str(), sizeof r.info.firmware - 1);
        // For disk 7 the serial is "SER0007", which the arg(disk, 4, 10, '0') check reproduces.
        std::snprintf(r.info.serial, sizeof r.info.serial, "SER%04d", disk);
        // Only the last decimal digit of the disk number is used, so disks 3 and 13 get the same
        // friendly name.
        const std::u16string friendly = u"Friendly USB " + std::u16string(1, char16_t(u'0' + disk % 10));
        std::copy(friendly.begin(), friendly.end(), r.info.friendlyName);
        // The whole reply struct is copied, so `reply` must have room for a _DRIVE_INFO_REPLY.
        std::memcpy(reply, &r, sizeof r);
        return 0;
    }
    // SMART requests succeed but write nothing into the buffer.
    int GetSmart(int, void*, uint32_t, uint8_t) override { return 0; }

private:
    std::map<int, DriveSpec> drives_;
};

// A missing control gives a marker text naming its id, so the failing expectation shows which
// control was absent.
QString Text(QWidget* dialog, int id) {
    auto* label = dialog->findChild<QLabel*>(QString::number(id));
    return label ? label->text() : QString("<no control %1>").arg(id);
}

class Notices : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desk::test::EnsureOffscreenApp(); }

    // A tray program started now.
    void Open(std::map<int, DriveSpec> drives) {
        // The previous tray is destroyed before the runtime directory and clock are reset for the
        // new one.
        tray.reset();
        env.PrivateRuntimeDir(root.Path());
        start = now = std::chrono::steady_clock::now();
        // No service here: every status poll fails.
        TrayOptions options = TestTrayOptions(std::make_shared<TrayJobs>());
        // The tray reads time only through this lambda, so TickAt moves the tray's time by setting
        // `now`.
        options.clock = [this] { return now; };
        // Version {1, 0} is shown as "SSD Care 1.00" in the program notice.
        options.version = {1, 0};
        options.firmwareListUrl = server.Url("fw.ini");
        options.programListUrl = server.Url("update.ini");
        // The map is captured by value, so each drive source the tray asks for answers the same
        // disks.
        options.driveSource = [drives] { return std::make_unique<FixedDrives>(drives); };
        tray = OpenTray(std::move(options));
        ASSERT_NE(tray, nullptr);
    }

    // One tick at `at` after the start; waits for a check it started.
    void TickAt(std::chrono::seconds at) {
        // If the tick started no check, CheckRunning is already false and the wait ends at once.
        now = start + at;
        tray->OnTimer();
        ASSERT_TRUE(Eventually([&] { return !tray->CheckRunning(); }));
    }

    test::CareRoot root;
    test::ScopedEnv env;
    test::HttpTestServer server;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point now = start;
    std::unique_ptr<CTrayDlg> tray;
};

TEST_F(Notices, AHealthWarningOpensOncePerDiskWithTheTextOfItsBand) {
    // The disk number equals the case index. A warning appears only with the read flag set: health
    // up to 100 gives none, 101 to 255 the stronger text, and 256 and above the backup text.
    const uint32_t read = kDriveHealthRead;
    const struct {
        int32_t health;
        uint32_t flags;
        const char* text;   // start of the message, nullptr: no warning
    } cases[] = {
        {100, read, nullptr},
        {101, read, "Strongly recommend drive backup"},
        {255, read, "Strongly recommend drive backup"},
        {256, read, "Please backup the drive"},
        {300, read, "Please backup the drive"},
        {100, 0, nullptr},
        {101, 0, nullptr},
        {255, 0, nullptr},
        {256, 0, nullptr},
        {300, 0, nullptr},
        {256, read | kDriveBrandUsb, "Please backup the drive"},
    };
    std::map<int, DriveSpec> drives;
    for (int disk = 0; disk < int(std::size(cases)); ++disk) drives[disk] = {cases[disk].health, cases[disk].flags};
    Open(drives);
    // A single tick is enough to open all the warnings.
    tray->OnTimer();

    for (int disk = 0; disk < int(std::size(cases)); ++disk) {
        const auto& c = cases[disk];
        CDrvMsgDlg* warning = tray->HealthWarning(disk);
        ASSERT_EQ(warning != nullptr, c.text != nullptr) << "health " << c.health << " flags " << c.flags;
        if (!warning) continue;
        EXPECT_TRUE(warning->isVisible());
        EXPECT_EQ(warning->windowTitle(), kTrayAppName);
        const QString message = Text(warning, kMessageControl);
        EXPECT_TRUE(message.startsWith(c.text)) << message.toStdString();
        // "%1" is replaced in both places by the tray application's name.
        EXPECT_TRUE(message.contains(QString("menu of the %1. \nWould you like to start %1?").arg(kTrayAppName)));
        auto* label = warning->findChild<QLabel*>(QString::number(kMessageControl));
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        EXPECT_EQ(Text(warning, kSerialControl), QString("SER%1").arg(disk, 4, 10, QChar('0')));
        // A drive with kDriveBrandUsb shows its friendly name in the model control instead of its
        // model string.
        EXPECT_EQ(Text(warning, kModelControl),
                  c.flags & kDriveBrandUsb ? QString("Friendly USB %1").arg(disk % 10) : QString(kModel));
    }

    // Closed with Cancel, a warning stays closed while the tray runs.
    for (int disk = 0; disk < int(std::size(cases)); ++disk)
        if (CDrvMsgDlg* warning = tray->HealthWarning(disk)) warning->reject();
    // The rejected dialogs are not gone at once, so the test waits until the tray no longer
    // reports any of them.
    ASSERT_TRUE(Eventually([&] {
        for (int disk = 0; disk < int(std::size(cases)); ++disk)
            if (tray->HealthWarning(disk)) return false;
        return true;
    }));
    // These two ticks show that a warning closed with Cancel is not reopened on later polls.
    tray->OnTimer();
    tray->OnTimer();
    EXPECT_TRUE(tray->findChildren<CDrvMsgDlg*>().isEmpty());
}

TEST_F(Notices, RunUpdateChecksFindsANewerProgramOnlyWhenTheListSaysSo) {
    const struct {
        const char* list;
        bool newer;
    } cases[] = {
        {"[SSD]\nMajor=2\nMinor=10\nURL=http://example.test/\n", true},
        {"[SSD]\nMajor=2\nMinor=3\nURL=http://example.test/\n", false},
        {"[SSD]\nMajor=1\nMinor=99\nURL=http://example.test/\n", false},
        {"[SSD]\nMajor=0\nMinor=99\nURL=http://example.test/\n", false},
        {"[SSD]\nMajor=3\nMinor=-1\nURL=http://example.test/\n", false},
        {"[SSD]\nMajor=3\nMinor=0\nURL=\n", false},
        {"[SSD]\nMajor=3\nMinor=0\nURL=http://example.test/\n", true},
    };
    desk::CurlHttpClient http;
    FixedDrives drives({});
    for (const auto& c : cases) {
        server.Put("update.ini", c.list);
        CheckRequest request;
        request.firmwareListUrl = server.Url("fw.ini");
        request.programCheck = true;
        request.programListUrl = server.Url("update.ini");
        request.current = {2, 3};
        const CheckOutcome outcome = RunUpdateChecks(request, http, drives);
        EXPECT_EQ(outcome.programNewer, c.newer) << c.list;
    }
    // Without a list nothing is newer.
    CheckRequest request;
    request.programCheck = true;
    // A refused connection means no list can be fetched.
    request.programListUrl = "http://127.0.0.1:" + std::to_string(test::HttpTestServer::RefusedPort()) + "/u.ini";
    EXPECT_FALSE(RunUpdateChecks(request, http, drives).programNewer);
}

TEST_F(Notices, TheDailyCheckRunsThreeMinutesAfterStartAndOpensEachNoticeOnceUntilClosed) {
    server.Put("update.ini", "[SSD]\nMajor=1\nMinor=5\nURL=http://example.test/news\n");
    // LatestFW00 is 2.0 for drives on 1.0, so disks 0 and 3 get firmware notices and disk 5,
    // already on 2.0, gets none.
    server.Put("fw.ini", std::string("[") + kModel + "]\nLatestFW00=2.0\nTargetFW0000=1.0\nURL00=http://example.test/fw\n");
    Open({{0, {0, kDriveHealthRead, "1.0"}}, {3, {0, kDriveHealthRead, "1.0"}}, {5, {0, kDriveHealthRead, "2.0"}}});
    ASSERT_EQ(tray->Drives().size(), 3u);
    EXPECT_EQ(tray->Drives()[0].firmwareUpdate, 1u) << "the start-up refresh merges the offers";

    // The first daily check runs at exactly 180 s: 179 s starts nothing.
    TickAt(179s);
    EXPECT_EQ(tray->ChecksStarted(), 0);
    EXPECT_EQ(tray->ProgramNotice(), nullptr);
    TickAt(180s);
    ASSERT_EQ(tray->ChecksStarted(), 1);

    CUpdateMsgDlg* program = tray->ProgramNotice();
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(Text(program, kCurrentVersionControl), "SSD Care 1.00");
    // The list version 1.5 is shown as "1.05", with the minor padded to two digits, and it is
    // newer than 1.0.
    EXPECT_EQ(Text(program, kLatestVersionControl), "SSD Care 1.05");
    EXPECT_TRUE(Text(program, kUpdateMessageControl).startsWith(QString("A newer version of %1").arg(kTrayAppName)));
    CFWUpdateDlg* fw0 = tray->FirmwareNotice(0);
    CFWUpdateDlg* fw3 = tray->FirmwareNotice(3);
    ASSERT_NE(fw0, nullptr);
    ASSERT_NE(fw3, nullptr);
    EXPECT_EQ(tray->FirmwareNotice(5), nullptr) << "already on the latest firmware";
    EXPECT_EQ(Text(fw0, kCurrentFwControl), "1.0");
    EXPECT_EQ(Text(fw0, kLatestFwControl), "2.0");
    EXPECT_EQ(tray->Drives()[0].firmwareUpdate, 0u) << "the flag is cleared once the notice opened";

    // The program notice sits in the corner; firmware notices one above it, at one place.
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    const QRect p = program->frameGeometry(), f0 = fw0->frameGeometry(), f3 = fw3->frameGeometry();
    // Rectangle right and bottom edges are inclusive, so each notice is kNoticeMargin pixels in
    // from the available area.
    EXPECT_EQ(p.right(), area.right() - kNoticeMargin);
    EXPECT_EQ(p.bottom(), area.bottom() - kNoticeMargin);
    EXPECT_EQ(f0.right(), area.right() - kNoticeMargin);
    // The firmware notice's bottom is kNoticeMargin pixels above the program notice, allowing for
    // the inclusive edge.
    EXPECT_EQ(f0.bottom(), p.top() - 1 - kNoticeMargin);
    // Every firmware notice shares one position, so disk 3's notice covers disk 0's.
    EXPECT_EQ(f3.topLeft(), f0.topLeft());

    // A day later the open notices are not opened again.
    TickAt(180s + 24h);
    EXPECT_EQ(tray->ChecksStarted(), 2);
    EXPECT_EQ(tray->ProgramNotice(), program);
    EXPECT_EQ(tray->FirmwareNotice(0), fw0);
    EXPECT_EQ(tray->findChildren<CUpdateMsgDlg*>().size(), 1);

    // Closed by a button, they open again at the next daily check.
    program->reject();
    fw0->reject();
    ASSERT_TRUE(Eventually([&] { return !tray->ProgramNotice() && !tray->FirmwareNotice(0); }));
    // One hour after a check, no new check starts.
    TickAt(180s + 24h + 1h);
    EXPECT_EQ(tray->ChecksStarted(), 2);
    EXPECT_EQ(tray->ProgramNotice(), nullptr);
    // The next daily check reopens the notices that were closed.
    TickAt(180s + 48h);
    EXPECT_NE(tray->ProgramNotice(), nullptr);
    EXPECT_NE(tray->FirmwareNotice(0), nullptr);
}

TEST_F(Notices, AnEqualOrOlderVersionOpensNoProgramNotice) {
    for (const char* list : {"[SSD]\nMajor=1\nMinor=0\nURL=http://example.test/\n",
                             "[SSD]\nMajor=0\nMinor=99\nURL=http://example.test/\n"}) {
        server.Put("update.ini", list);
        // A fresh tray is opened for each list, so each starts from no check.
        Open({});
        TickAt(180s);
        EXPECT_EQ(tray->ChecksStarted(), 1);
        EXPECT_EQ(tray->ProgramNotice(), nullptr) << list;
    }
}

TEST_F(Notices, NoDailyCheckWhileTheUserTurnedThemOff) {
    server.Put("update.ini", "[SSD]\nMajor=9\nMinor=0\nURL=http://example.test/\n");
    desk::AppSettings settings;
    desk::InitAppSettings(settings, "ENG");
    // With FWUpdate at 0, neither tick starts a check.
    settings.FWUpdate = 0;
    ASSERT_TRUE(desk::SaveAppSettings(settings));
    Open({});
    TickAt(180s);
    TickAt(180s + 72h);
    EXPECT_EQ(tray->ChecksStarted(), 0);
    EXPECT_EQ(tray->ProgramNotice(), nullptr);

    // Switched on, the next tick checks.
    settings.FWUpdate = 1;
    ASSERT_TRUE(desk::SaveAppSettings(settings));
    // The saved setting is read again at tick time. Since no check has run yet, the next tick
    // checks at once and finds 9.0 newer than 1.0.
    TickAt(180s + 72h + 1s);
    EXPECT_EQ(tray->ChecksStarted(), 1);
    EXPECT_NE(tray->ProgramNotice(), nullptr);
}

}  // namespace
}  // namespace care::notifier
