// The optimizer page, offscreen in the real main window, against a real
// careagent: on a virtual SSD whose NTFS volume is mounted through ntfs-3g
// (analysis, optimisation, stop), and on a bare virtual SSD for the starts
// that are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QTreeWidget>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>

#include "common/object_names.h"
#include "common/packed_field.h"
#include "desk/app/window_parts.h"
#include "desk/controls/image_button.h"
#include "desk/controls/layout_ctrl.h"
#include "desk/net/curl_http_client.h"
#include "desk/pages/optimize_dlg.h"
#include "desk/pages/scripted_host.h"
#include "desk/pages/result_dlg.h"
#include "desk/window/ssd_dlg.h"
#include "link/carelink.h"
#include "platform/objects/named_objects.h"
#include "common/app_settings.h"
#include "platform/settings/locations.h"
#include "platform/settings/registry.h"
#include "platform/settings/text.h"
#include "support/care_root.h"
#include "support/mutex_holder.h"
#include "support/service_process.h"
#include "support/task_logs.h"
#include "support/volume_images.h"

namespace care::desk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using care::test::VolumeBench;

constexpr char kModel[] = "SSDCare Demo SATA SSD 256GB";
constexpr uint64_t kDiskBytes = 1344ull << 20;
constexpr uint64_t kPartStart = 2048;
constexpr uint64_t kPartSectors = 2600000;   // more than the 1 GiB the optimizer leaves free

// Handles events until `done` holds or `bound` passes.
template <class Pred>
bool Until(Pred done, std::chrono::milliseconds bound = 60s) {
    return test::ProcessEventsUntil(done, static_cast<int>(bound.count()));
}

uint64_t AllocatedBytes(const fs::path& file) {
    ::sync();
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_blocks) * 512 : 0;
}

class OptimizePage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    void TearDown() override {
        window.reset();
        for (int i = 0; i < 4; ++i) SSDLogClose();
    }

    // The NTFS volume with some data on it.
    void MakeNtfsDrive() {
        if (auto why = care::test::MountSkipReason()) GTEST_SKIP() << *why;
        if (!care::test::HaveTool("ntfscluster")) GTEST_SKIP() << "ntfs-3g tools missing";
        care::test::VirtualDriveSpec ssd;
        ssd.model = kModel;
        // Its own serial: every test program logs into the one folder beside it.
        ssd.extra = {"Serial=OPTPAGE" + std::to_string(::getpid())};
        ASSERT_TRUE(bench.AddDrive(ssd, kDiskBytes, {{kPartStart, kPartSectors, "7", false}}));
        auto m = bench.MountPartition(0, 0, VolumeBench::Format::Ntfs);
        ASSERT_TRUE(m);
        mounted = *m;
        std::mt19937 gen(7);
        std::vector<uint32_t> words((24u << 20) / 4);
        for (int f = 0; f < 3; ++f) {
            for (auto& w : words) w = gen();
            std::ofstream(mounted.mountPoint / ("data" + std::to_string(f) + ".bin"), std::ios::binary)
                .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
        }
    }

    // A bare virtual SSD: no volume, nothing mounted.
    void MakeBareDrive(std::vector<std::string> extra = {}) {
        care::test::VirtualDriveSpec ssd;
        ssd.model = kModel;
        ssd.image = root.Path() / "bare.img";
        ssd.capacity = 64ull << 20;
        ssd.extra = std::move(extra);
        ssd.extra.push_back("Serial=OPTBARE" + std::to_string(::getpid()));
        care::test::WriteVirtualDriveList(platform::VirtualDriveListPath(), {ssd});
    }

    // The window on the optimizer page with the drive selected.
    void OpenPage() {
        ASSERT_TRUE(service.Start());
        window = std::make_unique<CSSDDlg>(services, drives, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
        // The window keeps the task log beside the program, where every test
        // program writes; this test's entries go to a folder of its own.
        const fs::path logs = root.Path() / "logs";
        fs::create_directories(logs);
        ASSERT_EQ(platform::RegSet(platform::Hive::LocalMachine, GetAppRegKey(), "LogFolder",
                                   platform::RegValue::Sz(logs.string())),
                  platform::RegResult::Ok);
        page = dynamic_cast<COptimizeDlg*>(window->Page(kPageOptimize));
        ASSERT_NE(page, nullptr);
        page->execDialog = [this](QDialog& d) {
            auto& log = dynamic_cast<CResultDlg&>(d);
            ++logDialogs;
            if (log.List()->topLevelItemCount() > 0) {
                topResult = log.List()->topLevelItem(0)->text(3).toStdString();
                topSeverity = log.List()->topLevelItem(0)->data(0, Qt::UserRole).toInt();
            }
            // Held open for a while: the page's timer goes on firing inside.
            Until([] { return false; }, 1200ms);
            return 0;
        };
        window->Button(kIdOptimize)->click();
        ASSERT_TRUE(Until([&] { return page->List()->topLevelItemCount() == 1; }));
        page->List()->topLevelItem(0)->setSelected(true);
        ASSERT_TRUE(Until([&] { return page->Tick().LastIdle(); }));
        ASSERT_TRUE(page->LegendEnabled());
        ASSERT_TRUE(page->Button(kIdOptAnalyze)->isEnabled());
    }

    // The task-log entries of the page's drive, newest first: file and result.
    std::vector<std::pair<std::string, int>> DriveLogs() const {
        if (window) serial = window->Drives().at(0).reply.info.serial;
        std::vector<std::pair<std::string, int>> out;
        for (const SSDLOG_INFO& e : care::test::ReadTaskLogs())
            if (serial == e.Serial) out.emplace_back(platform::Utf16ToUtf8(PackedText(e, &_SSDLOG_INFO::Path)), int32_t{e.Result});
        return out;
    }

    bool WaitIdle(std::chrono::milliseconds bound = 240s) {
        return Until(
            [&] { return page->Tick().LastIdle() && !platform::NamedObjectExists(names::kJobMutex); }, bound);
    }

    care::test::CareRoot root;
    VolumeBench bench{root.Path()};
    VolumeBench::Mounted mounted;
    care::test::ServiceProcess service;
    StringTable strings = test::BuiltInStrings();
    test::ScriptedSeam seam;
    CurlHttpClient http;
    DeskServices services{strings, seam, http};
    LinkDriveSource drives;
    std::unique_ptr<CSSDDlg> window;
    COptimizeDlg* page = nullptr;
    mutable std::string serial;
    int logDialogs = 0;
    std::string topResult;
    int topSeverity = -1;
};

TEST_F(OptimizePage, AnalyzeDrawsTheLayoutAndStartTrimsOnlyFreeClustersWithOneLog) {
    MakeNtfsDrive();
    const auto df = care::test::DfBytes(mounted.mountPoint);
    ASSERT_TRUE(df);
    const auto holesBefore = care::test::HoleClusters(bench.image(0), kPartStart, kPartSectors, mounted.clusterBytes);
    OpenPage();

    page->Button(kIdOptAnalyze)->click();
    ASSERT_EQ(seam.shown, std::vector<QString>{"Do you want to analyze for the selected SSD?"});
    ASSERT_TRUE(Until([&] { return page->Layout()->Valid() && page->Tick().LastIdle(); }, 240s));
    EXPECT_EQ(logDialogs, 0) << "an analysis whose volume was prepared opens no task log";
    // The bar's share of used cells is the volume's used share (and the
    // rest of the disk outside it) as df reports it.
    const int width = page->Layout()->width();
    const auto cells = page->Layout()->Cells().first(static_cast<std::size_t>(width));
    const double used = static_cast<double>(std::count(cells.begin(), cells.end(), kLayoutUsed)) / width;
    const double outside = static_cast<double>(kDiskBytes - kPartSectors * 512);
    const double expected = (static_cast<double>(df->total - df->available) + outside) / kDiskBytes;
    EXPECT_NEAR(used, expected, 0.01);
    EXPECT_GT(std::count(cells.begin(), cells.end(), kLayoutTrimmed), 0) << "the prepared free space shows";
    EXPECT_TRUE(page->Button(kIdOptStart)->isEnabled());
    // The window reads its drives again (as it does on any device event,
    // and the analysis's writes changed the drive's counters) and refills
    // the lists, which empties the selection for a moment: the same drive
    // is selected again, so the map and the analysed state stay.
    const std::vector<uint8_t> drawn(cells.begin(), cells.end());
    window->RefreshDrives();
    ASSERT_TRUE(test::WaitForSignal(&window->Events(), &PageHostEvents::DrivesRefreshed));
    page->List()->clearSelection();
    page->List()->topLevelItem(0)->setSelected(true);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(test::WaitForSignal(&page->Tick(), &JobPollTick::Polled));
    ASSERT_TRUE(page->Layout()->Valid()) << "a refresh of the drives wiped the analysis";
    const auto kept = page->Layout()->Cells().first(static_cast<std::size_t>(width));
    EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.end()), drawn);
    EXPECT_EQ(page->Tick().Last().trimLayoutReady, 1);
    EXPECT_EQ(seam.shown.size(), 1u) << "nothing but the question was shown";
    const uint64_t withFiller = AllocatedBytes(bench.image(0));

    // Start; a confirmation box of the window stays open over the end of
    // the job and two seconds more, its modal loop running the page's timer.
    seam.Clear();
    page->Button(kIdOptStart)->click();
    ASSERT_EQ(seam.shown.size(), 1u);
    bool sawRunning = false;
    seam.onShow = [&](const QString&) {
        Until([&] {
            sawRunning = sawRunning || !page->Tick().LastIdle();
            return sawRunning && page->Tick().LastIdle();
        }, 240s);
        Until([] { return false; }, 2000ms);
    };
    services.messages.Show(window.get(), "Hold", MessageIcon::Question, MessageButtons::YesNo);
    seam.onShow = nullptr;
    ASSERT_TRUE(sawRunning);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(logDialogs, 1);
    EXPECT_EQ(topResult, "Successfully completed. (1000)");
    EXPECT_EQ(topSeverity, 0);
    EXPECT_EQ(page->Button(kIdOptStart)->text(), "&Start");
    EXPECT_TRUE(page->Status()->text().isEmpty());

    // The analysis's filler took the free space above the 1 GiB the
    // optimizer leaves; its clusters were trimmed out of the image again.
    EXPECT_GE(withFiller - AllocatedBytes(bench.image(0)), (df->available - (1ull << 30)) / 10 * 9);
    window.reset();
    service.Stop();
    bench.Unmount(mounted.mountPoint);
    const auto after = care::test::HoleClusters(bench.image(0), kPartStart, kPartSectors, mounted.clusterBytes);
    for (const std::string& run : care::test::NewHolesInUse(mounted.device, holesBefore, after)) ADD_FAILURE() << run;
}

// An analysis ends "Canceled" when the user stops it and when the user
// leaves the page while it runs; nothing of it is left on the page.
enum class StopBy { StopButton, LeavingThePage };

// Names the case in the test's name.
void PrintTo(StopBy by, std::ostream* os) { *os << (by == StopBy::LeavingThePage ? "LeavingThePage" : "StopButton"); }

class OptimizeStop : public OptimizePage, public ::testing::WithParamInterface<StopBy> {};

TEST_P(OptimizeStop, AnAnalysisEndsCanceled) {
    const bool leave = GetParam() == StopBy::LeavingThePage;
    MakeNtfsDrive();
    OpenPage();
    page->Button(kIdOptAnalyze)->click();
    ASSERT_TRUE(page->Analysing());
    ASSERT_TRUE(Until([&] {
        const int s = page->Tick().Last().state;
        return s == host::kJobTrimAnalysis || s == host::kJobTrimPreparing;
    }, 60s));
    if (leave)
        window->Button(kIdScan)->click();
    else
        page->OnStart();   // the Start button is Stop now
    ASSERT_TRUE(WaitIdle());
    const auto logs = DriveLogs();
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(ResultMessageText(strings, logs[0].second).left(9), "Canceled.");
    EXPECT_EQ(logDialogs, 0);
    EXPECT_FALSE(page->Analysing());
    EXPECT_FALSE(page->Layout()->Valid());
    EXPECT_EQ(page->Button(kIdOptStart)->text(), "&Start");
}

INSTANTIATE_TEST_SUITE_P(ByStopOrLeaving, OptimizeStop,
                         ::testing::Values(StopBy::StopButton, StopBy::LeavingThePage));

// Leaving the page lets an optimisation run to its end; closing the
// program cancels the page's job, which then removes its filler itself.
TEST_F(OptimizePage, LeavingKeepsAnOptimisationAndClosingCancelsIt) {
    MakeNtfsDrive();
    OpenPage();
    auto startAndWaitRunning = [&] {
        page->Button(kIdOptStart)->click();
        return Until([&] { return !page->Tick().LastIdle(); }, 60s);
    };
    ASSERT_TRUE(startAndWaitRunning());
    window->Button(kIdScan)->click();
    ASSERT_TRUE(WaitIdle());
    ASSERT_FALSE(DriveLogs().empty());
    EXPECT_EQ(DriveLogs()[0].second, 1000);
    EXPECT_EQ(logDialogs, 0) << "the log opens only over the optimizer page";

    window->Button(kIdOptimize)->click();
    ASSERT_TRUE(startAndWaitRunning());
    window.reset();
    ASSERT_TRUE(care::test::WaitUntil([] { return !platform::NamedObjectExists(names::kJobMutex); }, 240s));
    EXPECT_EQ(DriveLogs()[0].second % 100, 2) << "cancelled";
    for (const auto& e : fs::directory_iterator(mounted.mountPoint))
        EXPECT_FALSE(fs::exists(e.path() / "ZelSsd.dat")) << "filler left in " << e.path();
}

TEST_F(OptimizePage, BusyDriveSecondJobAndBatteryRefuseTheStart) {
    MakeBareDrive({"SelfTestSeconds=600"});
    OpenPage();

    // Another process runs a job: 3804, nothing asked, nothing sent.
    {
        care::test::MutexHolder holder(names::kJobMutex);
        ASSERT_TRUE(holder.held());
        const auto logsBefore = DriveLogs();
        page->Button(kIdOptAnalyze)->click();
        EXPECT_EQ(seam.shown, std::vector<QString>{"The drive is used. Wait for a while, then try it again."});
        EXPECT_EQ(seam.icons, std::vector<MessageIcon>{MessageIcon::Error});
        EXPECT_EQ(DriveLogs(), logsBefore) << "a refused request would have been logged";
        EXPECT_FALSE(page->Analysing());
    }

    // A job starts between the probe and the request: the service's 2005.
    seam.Clear();
    page->trimStart = [](int disk, int analyse) {
        EXPECT_EQ(SSDSVCScan(disk, 1), 2000);
        return SSDSVCTrim(disk, analyse);
    };
    page->Button(kIdOptAnalyze)->click();
    ASSERT_EQ(seam.shown.size(), 2u);
    EXPECT_EQ(seam.shown[1], "Optimization is already running, cannot start.");
    EXPECT_EQ(seam.icons[1], MessageIcon::Error);
    EXPECT_FALSE(page->Analysing()) << "leaving the page must not cancel the scan";
    // The scan is another page's job: the optimizer's buttons go off.
    ASSERT_TRUE(Until([&] { return page->Tick().Last().state == host::kJobScanShort; }));
    EXPECT_FALSE(page->Button(kIdOptAnalyze)->isEnabled());
    EXPECT_FALSE(page->Button(kIdOptStart)->isEnabled());
    EXPECT_FALSE(page->Button(kIdOptScheduler)->isEnabled());
    SSDSVCTrimCancel();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(page->Button(kIdOptAnalyze)->isEnabled());

    // On battery: the service's 2006.
    seam.Clear();
    page->trimStart = [](int disk, int analyse) { return SSDSVCTrim(disk, analyse); };
    root.UnplugMains();
    page->Button(kIdOptAnalyze)->click();
    ASSERT_EQ(seam.shown.size(), 2u);
    EXPECT_EQ(seam.shown[1], "Cannot start while running on battery.");
    ASSERT_FALSE(DriveLogs().empty());
    EXPECT_EQ(DriveLogs()[0].second, 2006) << "a refused request reaches the log, as the busy check relies on";
    EXPECT_TRUE(page->Button(kIdOptAnalyze)->isEnabled());
}

}  // namespace
}  // namespace care::desk

namespace care::desk {
namespace {

// An analysis that ended well but whose map the service does not hand over
// says why instead of leaving the bar grey.
TEST_F(OptimizePage, AnAnalysisWhoseMapCannotBeReadSaysWhy) {
    MakeNtfsDrive();
    OpenPage();
    int layoutRequests = 0;
    page->trimLayout = [&](char*, unsigned) {
        ++layoutRequests;
        return 255;
    };
    page->Button(kIdOptAnalyze)->click();
    ASSERT_TRUE(Until([&] { return seam.shown.size() == 2 && page->Tick().LastIdle(); }, 240s));
    EXPECT_EQ(seam.shown[1], "Unexpected error occurred. (0255)");
    EXPECT_EQ(seam.icons[1], MessageIcon::Error);
    EXPECT_GT(layoutRequests, 0);
    EXPECT_FALSE(page->Layout()->Valid());
    EXPECT_EQ(logDialogs, 0);
    // Told once: the ticks after the end ask again but show nothing more.
    const int asked = layoutRequests;
    ASSERT_TRUE(Until([&] { return layoutRequests > asked + 1; }));
    EXPECT_EQ(seam.shown.size(), 2u);
}

// The drive list's widths come from the settings when all four are set,
// and every change reaches the settings record at once (the window saves
// the record before it deletes its pages).
TEST(OptimizePageWidths, ComeFromAndGoToTheSettings) {
    test::EnsureOffscreenApp();
    care::test::CareRoot root;
    test::ScriptedHost scripted;
    scripted.host.settings.optWidth = {101, 102, 103, 104, 0};
    COptimizeDlg page(scripted.host, nullptr);
    EXPECT_EQ(page.List()->columnWidth(2), 103);
    page.List()->setColumnWidth(1, 150);
    EXPECT_EQ(scripted.host.settings.optWidth[1], 150);
    EXPECT_EQ(scripted.host.settings.optWidth[3], 104);
}

}  // namespace
}  // namespace care::desk
