// How the window reads its drive array: off the UI thread, one read at a
// time, a read asked for meanwhile following once, and a failed read keeping
// the last good array. A gated source holds the worker inside a read for as
// long as the test wants; a real careagent with a slow drive shows the
// window answering while the service is read.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desk/app/window_parts.h"
#include "desk/controls/drv_list_ctrl.h"
#include "desk/desk_test_app.h"
#include "desk/net/curl_http_client.h"
#include "desk/window/ssd_dlg.h"
#include "platform/settings/locations.h"
#include "platform/system/device_events.h"
#include "support/care_root.h"
#include "support/service_process.h"

namespace care::desk {
namespace {

using namespace std::chrono_literals;

// Answers request 0 with one drive per model. While the gate is shut a
// request waits inside the source; reads are counted where they begin (disk
// 0), and so are the requests in flight at once.
class GatedSource : public DriveSource {
public:
    int GetDriveInfo(int disk, void* reply) override {
        std::unique_lock lock(mutex_);
        if (disk == 0) ++reads_;
        ++inFlight_;
        mostInFlight_ = std::max(mostInFlight_, inFlight_);
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --inFlight_;
        if (answer_ != 0 && disk >= answerFrom_) return answer_;
        if (disk == refusing_) return 255;
        if (disk >= static_cast<int>(models_.size())) return 5;   // no drive there
        auto* r = static_cast<_DRIVE_INFO_REPLY*>(reply);
        std::memset(r, 0, sizeof *r);
        std::strncpy(r->info.model, models_[disk].c_str(), kDriveModelSize - 1);
        r->info.bytesPerSector = 512;
        r->info.sectorCount = 131072;
        return 0;
    }
    int GetSmart(int, void*, uint32_t, uint8_t) override { return 0; }

    void Shut() { Set([&] { open_ = false; }); }
    void Open() { Set([&] { open_ = true; }); }
    void SetModels(std::vector<std::string> models) { Set([&] { models_ = std::move(models); }); }
    // Every request from disk `from` on answers `answer` (0: the drives).
    void AnswerAll(int answer, int from = 0) {
        Set([&] {
            answer_ = answer;
            answerFrom_ = from;
        });
    }
    // Every request of disk `disk` is refused (-1: none).
    void RefuseDisk(int disk) { Set([&] { refusing_ = disk; }); }
    // Waits until `reads` reads have begun.
    bool WaitForReads(int reads) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return reads_ >= reads; });
    }
    int Reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    int MostInFlight() {
        std::lock_guard lock(mutex_);
        return mostInFlight_;
    }

private:
    template <class F>
    void Set(F change) {
        std::lock_guard lock(mutex_);
        change();
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int answer_ = 0, answerFrom_ = 0, refusing_ = -1;
    std::vector<std::string> models_{"Gated One", "Gated Two"};
    int reads_ = 0, inFlight_ = 0, mostInFlight_ = 0;
};

std::vector<std::string> Models(const DriveArray& drives) {
    std::vector<std::string> models;
    for (const auto& e : drives) models.emplace_back(e.reply.info.model);
    return models;
}

std::vector<std::string> Rows(const QTreeWidget& list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list.topLevelItemCount(); ++i) rows.push_back(list.topLevelItem(i)->text(0).toStdString());
    return rows;
}

class DriveRefresh : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    void SetUp() override {
        window = std::make_unique<CSSDDlg>(services, source, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
        // Other devices of this machine come and go; the test says when ours do.
        window->IgnoreKernelDeviceEvents();
        QObject::connect(&window->Events(), &PageHostEvents::DrivesRefreshed, [&] { ++refreshed; });
        QObject::connect(&window->Events(), &PageHostEvents::RefreshFailed, [&](int code) { failures.push_back(code); });
        QObject::connect(&window->Events(), &PageHostEvents::ServiceLost, [&] { ++lost; });
        WaitForRefresh();
    }
    void TearDown() override {
        source.Open();   // a window that goes mid-read waits for the read
        window.reset();
    }

    void WaitForRefresh() { ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window->Refreshing(); })); }

    care::test::CareRoot root;
    StringTable strings = test::BuiltInStrings();
    test::RecordingSeam seam;
    CurlHttpClient http;
    DeskServices services{strings, seam, http};
    GatedSource source;
    std::unique_ptr<CSSDDlg> window;
    int refreshed = 0, lost = 0;
    std::vector<int> failures;
};

TEST_F(DriveRefresh, DeviceChangesDuringAReadMakeOneMoreReadAfterItNeverTwoAtOnce) {
    ASSERT_EQ(Models(window->Drives()), (std::vector<std::string>{"Gated One", "Gated Two"}));
    CDrvListCtrl list;
    DriveImages images;
    window->SetupDriveListColumns(list, 2);
    window->RegisterDriveList(kPageDriveInfo, &list, &images, kListDriveInfo);
    window->FillDriveList(list, images, kListDriveInfo);
    const int before = source.Reads();

    source.Shut();
    window->RefreshDrives();
    ASSERT_TRUE(source.WaitForReads(before + 1));
    // The read is held inside the source; the UI thread goes on ticking.
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
        ++ticks;
    });
    clock.start();
    tick.start(10);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return ticks >= 20; }));
    tick.stop();
    std::printf("longest gap between 10 ms ticks while a read is held: %lld ms\n", static_cast<long long>(longest));
    // The drives change while the read waits inside the service; the window
    // hears of it twice.
    source.SetModels({"Gated One", "Gated Two", "Gated Three"});
    window->FollowDeviceChange(platform::kDeviceArrival);
    window->FollowDeviceChange(platform::kDeviceNodesChanged);
    window->RefreshDrives();
    EXPECT_EQ(source.Reads(), before + 1);
    EXPECT_TRUE(window->Refreshing());
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"Gated One", "Gated Two"}));   // the last read's array

    source.Open();
    WaitForRefresh();
    EXPECT_EQ(source.Reads(), before + 2);
    EXPECT_EQ(source.MostInFlight(), 1);
    EXPECT_EQ(Models(window->Drives()), (std::vector<std::string>{"Gated One", "Gated Two", "Gated Three"}));
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"Gated One", "Gated Two", "Gated Three"}));
    EXPECT_TRUE(failures.empty());
}

TEST_F(DriveRefresh, AFailedReadKeepsTheLastGoodArrayAndSaysSo) {
    const struct {
        int answer;
        bool serviceLost;
        int from;   // the first disk that answers it
    } cases[] = {
        {2004, true, 0},    // the service went away
        {255, false, 0},    // every disk refused: the service is erasing, or each request timed out
        {2003, false, 0},   // the service failed the exchange
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.answer << " from disk " << c.from);
        failures.clear();
        lost = 0;
        source.AnswerAll(c.answer, c.from);
        for (int i = 0; i < 2; ++i) {
            window->RefreshDrives();
            WaitForRefresh();
        }
        EXPECT_EQ(Models(window->Drives()), (std::vector<std::string>{"Gated One", "Gated Two"}));
        EXPECT_EQ(failures, (std::vector<int>{c.answer, c.answer}));
        EXPECT_EQ(lost, c.serviceLost ? 1 : 0);   // once per loss
        char code[8];
        std::snprintf(code, sizeof code, "(%04d)", c.answer);
        EXPECT_TRUE(window->StatusText().contains(code)) << window->StatusText().toStdString();

        // The next good read clears the word.
        source.AnswerAll(0);
        window->RefreshDrives();
        WaitForRefresh();
        EXPECT_TRUE(window->StatusText().isEmpty());
    }
    // Absent disks are no failure: two drives answer, thirty refuse to open.
    EXPECT_EQ(Models(window->Drives()), (std::vector<std::string>{"Gated One", "Gated Two"}));
}

// A refused disk is left out of the array like any disk that fails: one
// that refuses every request cannot hold back the changes of the others.
TEST_F(DriveRefresh, ADiskThatKeepsRefusingDropsOutAndLaterChangesStillShow) {
    CDrvListCtrl list;
    DriveImages images;
    window->SetupDriveListColumns(list, 2);
    window->RegisterDriveList(kPageDriveInfo, &list, &images, kListDriveInfo);
    window->FillDriveList(list, images, kListDriveInfo);

    source.RefuseDisk(0);
    window->RefreshDrives();
    WaitForRefresh();
    EXPECT_EQ(Models(window->Drives()), (std::vector<std::string>{"Gated Two"}));
    source.SetModels({"Gated One", "Gated Two", "Gated Three"});
    window->RefreshDrives();
    WaitForRefresh();
    EXPECT_EQ(Models(window->Drives()), (std::vector<std::string>{"Gated Two", "Gated Three"}));
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"Gated Two", "Gated Three"}));

    // An erase that began after disk 0 was read: the disks after it refuse.
    source.RefuseDisk(-1);
    source.AnswerAll(255, 1);
    window->RefreshDrives();
    WaitForRefresh();
    EXPECT_EQ(Models(window->Drives()), (std::vector<std::string>{"Gated One"}));
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(window->StatusText().isEmpty());
}

TEST_F(DriveRefresh, AnOperationsRefreshWaitsOnATimerAndShowsWhatItsLastPassRead) {
    CDrvListCtrl list;
    DriveImages images;
    window->SetupDriveListColumns(list, 2);
    window->RegisterDriveList(kPageDriveInfo, &list, &images, kListDriveInfo);
    const int before = source.Reads();
    source.SetModels({"After Erase"});

    bool done = false;
    std::vector<std::string> shownAtDone;
    window->RefreshAfterOperation(2, [&] {
        done = true;
        shownAtDone = Rows(list);
    });
    // Nothing is read while the UI thread has not had its timer.
    EXPECT_EQ(source.Reads(), before);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return done; }));
    EXPECT_EQ(source.Reads(), before + 2);
    EXPECT_EQ(shownAtDone, (std::vector<std::string>{"After Erase"}));
    EXPECT_FALSE(window->Refreshing());
}

// A real careagent whose drive answers IDENTIFY after two seconds: while the
// window reads it, a queued press switches the page before the read ends,
// the list keeps the last array meanwhile and shows the new one after.
TEST(SlowServiceRefresh, TheWindowKeepsAnsweringWhileTheArrayIsRead) {
    test::EnsureOffscreenApp();
    care::test::CareRoot root;
    const auto writeDrives = [](const std::string& extra) {
        std::ofstream(platform::VirtualDriveListPath())
            << "[VirtualDrives]\nRealDrives=0\n\n[Drive0]\nFlavour=SataSsd\nModel=Slow Window SSD\nSerial=SLOW0\n"
               "CapacityBytes=67108864\nImage=slow.img\nIdentifyDelayMs=2000\n\n"
            << extra;
    };
    writeDrives("");
    care::test::ServiceProcess service;
    ASSERT_TRUE(service.Start(60s));

    StringTable strings = test::BuiltInStrings();
    test::RecordingSeam seam;
    CurlHttpClient http;
    DeskServices services{strings, seam, http};
    LinkDriveSource source;
    CSSDDlg window(services, source, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
    window.IgnoreKernelDeviceEvents();
    window.show();
    CDrvListCtrl list;
    DriveImages images;
    window.SetupDriveListColumns(list, 2);
    window.RegisterDriveList(kPageDriveInfo, &list, &images, kListDriveInfo);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window.Refreshing(); }, 120000));
    window.FillDriveList(list, images, kListDriveInfo);
    ASSERT_EQ(Rows(list), (std::vector<std::string>{"Slow Window SSD"}));

    service.Stop();
    writeDrives("[Drive1]\nFlavour=SataSsd\nModel=Quick Window SSD\nSerial=QUICK1\nCapacityBytes=67108864\n"
                "Image=quick.img\n");
    ASSERT_TRUE(service.Start(60s));

    QElapsedTimer clock, read;
    qint64 last = 0, longest = 0;
    std::vector<std::string> shownDuring;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (shownDuring.empty()) shownDuring = Rows(list);
    });
    int pageWhenRead = -1;
    QObject::connect(&window.Events(), &PageHostEvents::DrivesRefreshed, [&] { pageWhenRead = window.CurrentPage(); });
    clock.start();
    read.start();
    tick.start(10);
    window.FollowDeviceChange(platform::kDeviceArrival);
    QTimer::singleShot(20, &window, [&] { window.Button(kIdScan)->click(); });
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window.Refreshing(); }, 120000));
    const qint64 readMs = read.elapsed();
    tick.stop();

    // Neither the read nor the pages' status polls run on the UI thread:
    // the press below is answered before the read ends. The gap is printed,
    // not judged (bench/desk_refresh_stall measures it).
    std::printf("read %lld ms, longest gap between 10 ms ticks %lld ms\n", static_cast<long long>(readMs),
                static_cast<long long>(longest));
    EXPECT_GE(readMs, 2000);   // the read really waited on the slow drive
    EXPECT_EQ(pageWhenRead, kPageScan);
    EXPECT_EQ(shownDuring, (std::vector<std::string>{"Slow Window SSD"}));
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"Slow Window SSD", "Quick Window SSD"}));
}

}  // namespace
}  // namespace care::desk
