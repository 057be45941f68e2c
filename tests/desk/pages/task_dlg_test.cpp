// The scheduler dialog over synthetic drive records and the real store:
// what OK writes (read back through careplanner, its next run checked
// against date(1)), that Cancel writes nothing, the scan-only drives, the
// question asked when the row changes with unsaved edits, and the controls
// following a screen reader's toggles as they follow clicks.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QDateTime>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTreeWidget>

#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "desk/accessible_walk.h"
#include "desk/pages/scripted_host.h"
#include "desk/pages/task_dlg.h"
#include "planner/careplanner.h"
#include "platform/settings/locations.h"
#include "seams/planner_clock.h"
#include "link/carelink.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/task_logs.h"
#include "support/volume_images.h"

namespace care::desk {
namespace {

_DRIVE_INFO_EX Drive(const char* model, const char* serial, uint32_t flags) {
    _DRIVE_INFO_EX e{};
    std::strncpy(e.reply.info.model, model, sizeof e.reply.info.model - 1);
    std::strncpy(e.reply.info.serial, serial, sizeof e.reply.info.serial - 1);
    e.reply.info.listIndex = 1;
    e.reply.info.flags = flags;
    return e;
}

constexpr uint32_t kSsdFlags = kDriveListed | kDriveCanTrim | kDriveCanScan;

SSDSCHEDULE_INFO_EX Stored(const char* serial, int task) {
    SSDSCHEDULE_INFO_EX r{};
    r.Task = task;
    EXPECT_EQ(SSDGetScheduleEx(serial, &r), 3000);
    return r;
}

std::string HiveBytes() {
    std::ifstream in(platform::LocalMachineHivePath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SchedulerDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }
    void SetUp() override {
        host.drives = {Drive("SSDCare Demo SATA SSD 256GB", "TASK0001", kSsdFlags),
                       Drive("SSDCare Demo HDD 1TB", "TASK0002", kDriveListed | kDriveRotating | kDriveCanScan),
                       Drive("SSDCare Demo SATA SSD 256GB", "TASK0003", kSsdFlags)};
    }
    care::test::CareRoot root;
    test::ScriptedHost scripted;
    test::FakePageHost& host = scripted.host;
    test::ScriptedSeam& seam = scripted.seam;
};

TEST_F(SchedulerDialog, OkStoresWeeklyMondayAtTwelveThirtyWithTheNextRunDateGives) {
    CTaskDlg dlg(host, 0, kTaskOptimize);
    EXPECT_TRUE(dlg.OkButton()->isEnabled());
    dlg.EnabledBox()->setChecked(true);
    dlg.Frequency(1)->click();
    dlg.WeekdayCombo()->setCurrentIndex(1);
    dlg.TimeEdit()->setTime(QTime(12, 30));
    dlg.accept();

    const SSDSCHEDULE_INFO s = Stored("TASK0001", kTaskOptimize).Schedule;
    EXPECT_EQ(s.Enabled, 1);
    EXPECT_EQ(s.Frequency, 1);
    EXPECT_EQ(s.Weekday, 1);
    EXPECT_EQ(s.Week, 0) << "a weekly schedule stores week 0";
    EXPECT_EQ(s.Hour, 12);
    EXPECT_EQ(s.Minute, 30);
    // Monday 12:30 of this week when still ahead, else of the next.
    std::string next = care::test::RunTool({"date", "-d", "monday 12:30", "+%s %Y %m %d"}).out;
    if (std::stoll(next) <= std::time(nullptr))
        next = care::test::RunTool({"date", "-d", "next monday 12:30", "+%s %Y %m %d"}).out;
    std::istringstream fields(next);
    long long epoch = 0;
    int y = 0, m = 0, d = 0;
    fields >> epoch >> y >> m >> d;
    EXPECT_EQ(s.NextRun.wYear, y);
    EXPECT_EQ(s.NextRun.wMonth, m);
    EXPECT_EQ(s.NextRun.wDay, d);
    EXPECT_EQ(s.NextRun.wHour, 12);
    EXPECT_EQ(s.NextRun.wMinute, 30);
    EXPECT_TRUE(seam.shown.empty()) << "OK asks nothing";
}

TEST_F(SchedulerDialog, TheControlsFollowWhatAScreenReaderTogglesAsTheyFollowClicks) {
    CTaskDlg dlg(host, 0, kTaskOptimize);
    const auto toggle = [](QAbstractButton* b) {
        QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(b)->actionInterface();
        ASSERT_TRUE(actions && actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        actions->doAction(QAccessibleActionInterface::toggleAction());
    };
    toggle(dlg.EnabledBox());
    ASSERT_TRUE(dlg.EnabledBox()->isChecked());
    EXPECT_TRUE(dlg.Frequency(1)->isEnabled());
    // Daily, weekly, monthly: the week and the weekday show as they apply.
    const struct {
        int frequency;
        bool week, weekday;
    } cases[] = {{1, false, true}, {2, true, true}, {0, false, false}, {2, true, true}};
    for (const auto& c : cases) {
        toggle(dlg.Frequency(c.frequency));
        ASSERT_TRUE(dlg.Frequency(c.frequency)->isChecked()) << c.frequency;
        EXPECT_EQ(dlg.WeekCombo()->isVisibleTo(&dlg), c.week) << c.frequency;
        EXPECT_EQ(dlg.WeekdayCombo()->isVisibleTo(&dlg), c.weekday) << c.frequency;
    }
    dlg.accept();
    EXPECT_EQ(Stored("TASK0001", kTaskOptimize).Schedule.Frequency, 2);
}

TEST_F(SchedulerDialog, CancelAfterEditsLeavesTheStoredBytesAlone) {
    {
        CTaskDlg first(host, 0, kTaskOptimize);
        first.accept();   // OK writes even without changes
    }
    const std::string before = HiveBytes();
    ASSERT_FALSE(before.empty());
    CTaskDlg dlg(host, 0, kTaskOptimize);
    dlg.EnabledBox()->setChecked(true);
    dlg.Frequency(2)->click();
    dlg.TimeEdit()->setTime(QTime(7, 5));
    dlg.reject();
    EXPECT_EQ(HiveBytes(), before);
    EXPECT_TRUE(seam.shown.empty()) << "Cancel asks nothing";
}

TEST_F(SchedulerDialog, ARotatingDriveOffersOnlyTheScanAndSavesUnderIt) {
    CTaskDlg dlg(host, 1, kTaskOptimize);
    EXPECT_TRUE(dlg.ScanOnly());
    EXPECT_TRUE(dlg.ScanOnlyCombo()->isVisibleTo(&dlg));
    // Its label names it in this mode.
    dlg.show();
    std::vector<std::string> unnamed;
    test::CollectUnnamed(test::Accessible(&dlg), unnamed);
    EXPECT_TRUE(unnamed.empty()) << ::testing::PrintToString(unnamed);
    EXPECT_FALSE(dlg.TaskCombo()->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.ScanOnlyCombo()->count(), 1);
    EXPECT_EQ(dlg.ScanOnlyCombo()->itemText(0), "Diagnostic Scan");
    dlg.EnabledBox()->setChecked(true);
    dlg.accept();
    EXPECT_EQ(Stored("TASK0002", kTaskScan).Schedule.Enabled, 1);
    EXPECT_EQ(Stored("TASK0002", kTaskOptimize).Schedule.Enabled, 0);
}

TEST_F(SchedulerDialog, LeavingARowWithEditsAsksAndNoKeepsTheStoredRecord) {
    CTaskDlg dlg(host, 0, kTaskOptimize);
    dlg.EnabledBox()->setChecked(true);
    dlg.Frequency(0)->click();
    seam.answers = {IDNO};
    dlg.List()->setCurrentItem(dlg.List()->topLevelItem(2));
    EXPECT_EQ(seam.shown, (std::vector<QString>{"The current schedule setting has been changed.\nDo you save it?"}));
    EXPECT_EQ(Stored("TASK0001", kTaskOptimize).Schedule.Enabled, 0);
    EXPECT_EQ(dlg.DriveRow(), 2);

    // Yes stores the edit of the row being left.
    dlg.EnabledBox()->setChecked(true);
    dlg.TimeEdit()->setTime(QTime(23, 59));
    seam.answers = {IDYES};
    dlg.List()->setCurrentItem(dlg.List()->topLevelItem(0));
    EXPECT_EQ(seam.shown.size(), 2u);
    const SSDSCHEDULE_INFO s = Stored("TASK0003", kTaskOptimize).Schedule;
    EXPECT_EQ(s.Enabled, 1);
    EXPECT_EQ(s.Hour, 23);
    EXPECT_FALSE(dlg.EnabledBox()->isChecked()) << "row 0 shows its stored record again";

    // Unchanged: no question.
    dlg.List()->setCurrentItem(dlg.List()->topLevelItem(2));
    EXPECT_EQ(seam.shown.size(), 2u);
}

// The dialog's own schedule column follows what is stored: after a Yes to
// the save question, and for the task chosen in the task box.
TEST_F(SchedulerDialog, TheScheduleColumnFollowsASavedEditAndTheChosenTask) {
    SSDSCHEDULE_INFO_EX scan{};
    scan.Task = kTaskScan;
    scan.Schedule.Enabled = 1;
    scan.Schedule.Hour = 6;
    ASSERT_EQ(SSDSetScheduleEx("TASK0001", &scan), 3000);
    CTaskDlg dlg(host, 0, kTaskOptimize);
    const auto column = [&](int row) { return dlg.List()->topLevelItem(row)->text(2).toStdString(); };
    dlg.EnabledBox()->setChecked(true);
    dlg.Frequency(0)->click();
    dlg.TimeEdit()->setTime(QTime(23, 59));
    seam.answers = {IDYES};
    dlg.List()->setCurrentItem(dlg.List()->topLevelItem(2));
    EXPECT_EQ(column(0), "Daily, 23:59");
    EXPECT_EQ(column(2), "NONE");

    dlg.TaskCombo()->setCurrentIndex(kTaskScan);
    emit dlg.TaskCombo()->activated(kTaskScan);
    EXPECT_EQ(column(0), "Daily, 6:00");
    EXPECT_EQ(column(2), "NONE");
}

TEST_F(SchedulerDialog, WithoutASchedulableRowEverythingStaysDisabled) {
    host.drives.push_back(Drive("Unlisted", "TASK0004", kSsdFlags));
    host.drives.back().reply.info.listIndex = 0;
    host.drives.push_back(Drive("Locked", "TASK0005", kSsdFlags));
    host.drives.back().reply.info.identify[128 * 2] = 0x04;
    for (int row : {-1, 3, 4}) {
        CTaskDlg dlg(host, row, kTaskOptimize);
        EXPECT_FALSE(dlg.OkButton()->isEnabled()) << row;
        EXPECT_FALSE(dlg.EnabledBox()->isEnabled()) << row;
        EXPECT_FALSE(dlg.TimeEdit()->isEnabled()) << row;
        EXPECT_EQ(dlg.TimeEdit()->time(), QTime(12, 0)) << row;
    }
}

// The store's clock as the tests set it: the real local time less `behind`
// seconds.
void ClockBehind(std::tm* now, void* context) {
    const std::time_t t = std::time(nullptr) - *static_cast<const int*>(context);
    localtime_r(&t, now);
}

// The service runs what the dialog stored: a daily scan that is due starts,
// logs its result and moves its next run to tomorrow. The dialog reckons the
// next run on the store's clock, set here minutes behind the real one, so a
// run at the current minute is stored for today and is due at once for the
// service, which runs on the real clock.
TEST_F(SchedulerDialog, TheServiceRunsADueDailyScheduleAndMovesItToTomorrow) {
    care::test::VirtualDriveSpec ssd;
    ssd.model = "SSDCare Demo SATA SSD 256GB";
    ssd.image = root.Path() / "sched.img";
    ssd.capacity = 64ull << 20;
    ssd.extra = {"SelfTestSeconds=1"};
    care::test::WriteVirtualDriveList(platform::VirtualDriveListPath(), {ssd});
    care::test::ServiceProcess service;
    ASSERT_TRUE(service.Start());
    host.drives.assign(1, _DRIVE_INFO_EX{});
    ASSERT_EQ(SSDSVCGetDriveInfo(0, &host.drives[0].reply) % 100, 0);
    const std::string serial = host.drives[0].reply.info.serial;
    auto scansLogged = [&] {
        int n = 0;
        for (const SSDLOG_INFO& e : care::test::ReadTaskLogs()) n += serial == e.Serial && e.Function == 1;
        return n;
    };
    const int before = scansLogged();

    int behind = 300;
    CarePlannerSetClock(&ClockBehind, &behind);
    const QDateTime due = QDateTime::currentDateTime();
    {
        CTaskDlg dlg(host, 0, kTaskScan);
        dlg.EnabledBox()->setChecked(true);
        dlg.TimeEdit()->setTime(QTime(due.time().hour(), due.time().minute()));
        dlg.accept();
    }
    CarePlannerSetClock(nullptr, nullptr);
    const SYSTEMTIME stored = Stored(serial.c_str(), kTaskScan).Schedule.NextRun;
    ASSERT_EQ(stored.wDay, due.date().day());
    ASSERT_EQ(stored.wMinute, due.time().minute());
    // The service's scheduler looks every 30 s or so while no requests come.
    ASSERT_TRUE(care::test::WaitUntil([&] { return scansLogged() > before; }, std::chrono::seconds(240)));
    const SYSTEMTIME next = Stored(serial.c_str(), kTaskScan).Schedule.NextRun;
    const QDate tomorrow = due.date().addDays(1);
    EXPECT_EQ(next.wYear, tomorrow.year());
    EXPECT_EQ(next.wMonth, tomorrow.month());
    EXPECT_EQ(next.wDay, tomorrow.day());
    EXPECT_EQ(next.wHour, due.time().hour());
    EXPECT_EQ(next.wMinute, due.time().minute());
}

}  // namespace
}  // namespace care::desk
