// The schedule texts of the drive lists under the C locale, the schedule
// copy against a counting store, and the main window over a real careagent
// and schedule store: a schedule stored elsewhere shows in the optimizer
// list within one tick of timer 1.
#include "desk/app/window_parts.h"
#include "desk/window/schedule_display.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "desk/desk_test_app.h"
#include "desk/net/curl_http_client.h"
#include "desk/window/ssd_dlg.h"
#include "planner/careplanner.h"
#include "platform/settings/locations.h"
#include "support/care_root.h"
#include "support/service_process.h"

namespace care::desk {
namespace {

// Builds an enabled record; every field not set here stays zero, RunIfMissed among them. In the
// table below, frequency 0, 1 and 2 give Daily, Weekly and Monthly, weekday 0 is Sunday, and week
// 3 reads as the 4th week.
SSDSCHEDULE_INFO Schedule(int32_t frequency, uint16_t hour, uint16_t minute, uint16_t weekday, uint16_t week,
                          SYSTEMTIME next) {
    SSDSCHEDULE_INFO s{};
    s.Enabled = 1;
    s.Frequency = frequency;
    s.Hour = hour;
    s.Minute = minute;
    s.Weekday = weekday;
    s.Week = week;
    s.NextRun = next;
    return s;
}

// Seconds and day of week stay zero. Day 0, or an impossible date such as February 30, stands for
// a next run that cannot be shown, and the table expects "NONE" for it.
SYSTEMTIME Day(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    return t;
}

class ScheduleTextsTest : public ::testing::Test {
protected:
    // Runs once before the suite, so the expected dates, such as 12/14/26 09:05, do not depend on
    // the locale of the machine running the tests.
    static void SetUpTestSuite() { ::setenv("LC_ALL", "C", 1); }
    StringTable strings = test::BuiltInStrings();
};

TEST_F(ScheduleTextsTest, Table) {
    SSDSCHEDULE_INFO off = Schedule(1, 12, 30, 1, 0, Day(2026, 12, 14, 12, 30));
    off.Enabled = 0;
    struct Case {
        const char* name;
        SSDSCHEDULE_INFO schedule;
        const char* text;
        const char* next;
    } cases[] = {
        {"off", off, "NONE", "NONE"},
        {"daily", Schedule(0, 9, 5, 0, 0, Day(2026, 12, 14, 9, 5)), "Daily, 9:05", "12/14/26 09:05"},
        {"weekly", Schedule(1, 12, 30, 1, 0, Day(2026, 12, 14, 12, 30)), "Weekly, Monday, 12:30", "12/14/26 12:30"},
        {"weekday 0", Schedule(1, 0, 0, 0, 0, Day(2026, 12, 20, 0, 0)), "Weekly, Sunday, 0:00", "12/20/26 00:00"},
        {"monthly week 3", Schedule(2, 23, 59, 6, 3, Day(2027, 1, 23, 23, 59)), "Monthly, 4th week, Saturday, 23:59",
         "01/23/27 23:59"},
        // A fifth Sunday that neither month has: the store keeps day 0.
        {"fifth week", Schedule(2, 7, 0, 0, 4, Day(2027, 2, 0, 7, 0)), "Monthly, 5th week, Sunday, 7:00", "NONE"},
        {"fifth week found", Schedule(2, 7, 0, 0, 4, Day(2027, 1, 31, 7, 0)), "Monthly, 5th week, Sunday, 7:00",
         "01/31/27 07:00"},
        // Damaged values pick no string.
        {"bad weekday", Schedule(1, 1, 0, 9, 0, Day(2027, 2, 30, 1, 0)), "Weekly, , 1:00", "NONE"},
        {"bad frequency", Schedule(7, 1, 0, 0, 0, Day(2027, 1, 1, 1, 0)), ", ", "01/01/27 01:00"},
    };
    // Each case is checked for both texts. A disabled record gives "NONE" for both, while a bad
    // weekday or frequency still yields the separators with an empty string between them.
    for (const Case& c : cases) {
        const auto [text, next] = ScheduleRecordTexts(c.schedule, strings);
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(next, c.next) << c.name;
    }
}

// A store that counts its reads and answers from one record per task.
struct CountingStore {
    int reads = 0;
    std::array<SSDSCHEDULE_INFO, 2> stored{};
    ScheduleReader Reader() {
        // Ignores the serial, counts every call and copies back the record stored for task 0 or 1;
        // any other task leaves the record as it came. It answers 3000, the same value the window
        // test expects from SSDSetScheduleEx.
        return [this](const char*, SSDSCHEDULE_INFO_EX* io) {
            ++reads;
            if (io->Task >= 0 && io->Task < 2) io->Schedule = stored[static_cast<std::size_t>(io->Task)];
            return 3000;
        };
    }
};

_DRIVE_INFO_EX Drive(int32_t listIndex, const char* serial) {
    _DRIVE_INFO_EX e{};
    e.reply.info.listIndex = listIndex;
    std::strncpy(e.reply.info.serial, serial, sizeof e.reply.info.serial - 1);
    return e;
}

// Both drives have listIndex 0, and neither caching nor checking reads the store for them. An
// empty drive list reads nothing either.
TEST(ScheduleCacheTest, UnsupportedDrivesAreNeverRead) {
    CountingStore store;
    ScheduleCache cache(store.Reader());
    const DriveArray drives = {Drive(0, "A"), Drive(0, "B")};
    cache.CacheSchedules(drives);
    EXPECT_FALSE(cache.Changed(drives));
    EXPECT_EQ(store.reads, 0);
    EXPECT_FALSE(cache.Changed({}));
    EXPECT_EQ(store.reads, 0);
}

// Only the drive with listIndex 3 is read, so a change to either of its two task records is seen.
TEST(ScheduleCacheTest, AnyChangedByteOfEitherKindIsSeen) {
    CountingStore store;
    ScheduleCache cache(store.Reader());
    const DriveArray drives = {Drive(0, "A"), Drive(3, "B")};
    cache.CacheSchedules(drives);
    EXPECT_FALSE(cache.Changed(drives));
    // The service moved the scan's next run on by one minute.
    store.stored[1].NextRun.wMinute = 1;
    EXPECT_TRUE(cache.Changed(drives));
    // Changed only compares, and it keeps reporting the change until CacheSchedules copies the
    // store again.
    EXPECT_TRUE(cache.Changed(drives)) << "the check alone does not refresh the copy";
    cache.CacheSchedules(drives);
    EXPECT_FALSE(cache.Changed(drives));
    store.stored[0].RunIfMissed = 1;
    EXPECT_TRUE(cache.Changed(drives));
}

// The main window over a real careagent with one listed SSD.
class WindowSchedules : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::EnsureOffscreenApp();
        ::setenv("LC_ALL", "C", 1);
    }

    void SetUp() override {
        // The demo drive list must be in place before the service starts, so that careagent serves
        // at least one SSD to list.
        std::filesystem::copy_file(std::filesystem::path(CARE_SOURCE_DIR) / "dist" / "vdrives.demo.ini",
                                   platform::VirtualDriveListPath());
        ASSERT_TRUE(service.Start());
        window = std::make_unique<CSSDDlg>(services, drives, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
        // Until the first refresh ends, the drive list and its rows are not filled yet.
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window->Refreshing(); }));   // the first read
        ASSERT_FALSE(window->Drives().empty());
        // In this list's rows, column 2 holds the schedule text and column 3 the next run, as the
        // test below reads them.
        list = window->Page(2)->findChild<QTreeWidget*>();
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->topLevelItemCount(), 0);
    }

    // The members are destroyed in reverse order, so the window goes before the services it was
    // given, and the service process stops before its root goes away.
    care::test::CareRoot root;
    care::test::ServiceProcess service;
    StringTable strings = test::BuiltInStrings();
    test::RecordingSeam seam;
    CurlHttpClient http;
    DeskServices services{strings, seam, http};
    LinkDriveSource drives;
    std::unique_ptr<CSSDDlg> window;
    QTreeWidget* list = nullptr;
};

TEST_F(WindowSchedules, AScheduleStoredElsewhereShowsAndGoes) {
    EXPECT_EQ(list->topLevelItem(0)->text(2).toStdString(), "NONE");
    SSDSCHEDULE_INFO_EX record{};
    record.Task = 0;
    record.Schedule = Schedule(1, 12, 30, 1, 0, {});
    // Writes task 0 of the first drive through the store directly, not through the window. NextRun
    // is left zero, yet a next-run text other than "NONE" is expected once the schedule shows.
    ASSERT_EQ(SSDSetScheduleEx(window->Drives()[0].reply.info.serial, &record), 3000);

    // The next tick of timer 1 finds the change and refreshes the list.
    auto shows = [&](const char* text) {
        // Waits up to the limit of 10000, long enough for a tick of timer 1 to notice the stored
        // change and refill the row.
        return test::ProcessEventsUntil([&] { return list->topLevelItem(0)->text(2).toStdString() == text; }, 10000);
    };
    ASSERT_TRUE(shows("Weekly, Monday, 12:30")) << list->topLevelItem(0)->text(2).toStdString();
    EXPECT_NE(list->topLevelItem(0)->text(3).toStdString(), "NONE");

    // Disabled again: both texts return to "NONE".
    record.Schedule.Enabled = 0;
    // The same record, now disabled, must clear both columns again.
    ASSERT_EQ(SSDSetScheduleEx(window->Drives()[0].reply.info.serial, &record), 3000);
    ASSERT_TRUE(shows("NONE"));
    EXPECT_EQ(list->topLevelItem(0)->text(3).toStdString(), "NONE");
}

}  // namespace
}  // namespace care::desk
