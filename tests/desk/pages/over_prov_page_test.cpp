// The over-provisioning page: allocation, release and a stopped analysis
// offscreen in the real main window against a real careagent on a virtual
// SSD with an ntfs-3g volume; the size texts as a table over volumes up to
// many TiB (through the page's free-space seam, and one real sparse 8 TiB
// file system on a loop device).
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "common/object_names.h"
#include "desk/controls/image_button.h"
#include "desk/controls/layout_ctrl.h"
#include "desk/net/curl_http_client.h"
#include "desk/pages/over_prov_dlg.h"
#include "desk/pages/over_prov_sizes.h"
#include "desk/pages/scripted_host.h"
#include "desk/pages/scripted_window.h"
#include "desk/shell/drive_texts.h"
#include "desk/window/ssd_dlg.h"
#include "link/carelink.h"
#include "platform/objects/named_objects.h"
#include "platform/settings/locations.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/task_logs.h"
#include "support/volume_images.h"

namespace care::desk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using care::test::VolumeBench;

// The virtual SSD holds 1344 MiB; the shift by 20 turns the MiB count into bytes.
constexpr uint64_t kDiskBytes = 1344ull << 20;
constexpr uint64_t kPartStart = 2048;
// The one partition starts at sector kPartStart and spans kPartSectors sectors, which leaves it
// larger than the service's fixed 1 GiB of free space so that a reservation can still be made.
constexpr uint64_t kPartSectors = 2600000;   // room for the 1 GiB the service keeps free and a reservation
// kGiB is the free-space threshold for offering the page, as the size cases check; kTiB builds the
// multi-terabyte volumes of the size table.
constexpr uint64_t kGiB = 1ull << 30, kTiB = 1ull << 40;

// Runs the event loop until `done` holds or `bound` passes. The chrono bound is converted to the
// plain millisecond count that ProcessEventsUntil takes, with 60 s as the default.
template <class Pred>
bool Until(Pred done, std::chrono::milliseconds bound = 60s) {
    return test::ProcessEventsUntil(done, static_cast<int>(bound.count()));
}

// The fixture combines gtest with the scripted main window, which supplies `window`, `seam` and
// OpenWindow.
class OverProvPage : public ::testing::Test, protected test::ScriptedWindow {
protected:
    // The offscreen application must exist before any widget is built, so it is made once for the
    // whole suite.
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    // The order is fixed: build the drive and mount it, then start the service, then open the
    // window. The page can then be opened, its one drive selected and its first idle tick awaited,
    // and only after that are its combos filled and checked.
    void SetUp() override {
        if (auto why = care::test::MountSkipReason()) GTEST_SKIP() << *why;
        care::test::VirtualDriveSpec ssd;
        ssd.model = "SSDCare Demo SATA SSD 256GB";
        // Adding the process id gives every concurrently running test process its own drive
        // serial.
        ssd.extra = {"Serial=OVPPAGE" + std::to_string(::getpid())};
        ASSERT_TRUE(bench.AddDrive(ssd, kDiskBytes, {{kPartStart, kPartSectors, "7", false}}));
        auto m = bench.MountPartition(0, 0, VolumeBench::Format::Ntfs);
        ASSERT_TRUE(m);
        mounted = *m;
        reservation = mounted.mountPoint / "SSDCareReserved.sys";
        ASSERT_TRUE(service.Start());
        OpenWindow();
        // dynamic_cast yields nullptr if the page at kPageOverProv is not a COverProvDlg, and the
        // assertion stops the test in that case.
        page = dynamic_cast<COverProvDlg*>(window->Page(kPageOverProv));
        ASSERT_NE(page, nullptr);
        window->Button(kIdOverProv)->click();
        // The list fills asynchronously after the page button is clicked, so the test waits for
        // the single drive to appear before selecting it.
        ASSERT_TRUE(Until([&] { return page->List()->topLevelItemCount() == 1; }));
        page->List()->topLevelItem(0)->setSelected(true);
        // Only once the page's tick reports idle are the partitions and sizes loaded for the
        // selected drive.
        ASSERT_TRUE(Until([&] { return page->Tick().LastIdle(); }));
        ASSERT_EQ(page->Partitions()->count(), 1);
        // Seven sizes: index 0 is "---" and each further index adds 5 %, so index 2 is 10 % and
        // index 6 is 30 %.
        ASSERT_EQ(page->Sizes()->count(), 7);
        ASSERT_EQ(page->Button(kIdOvpApply)->text(), "A&llocate");
        // The drive letter is kept to check later that the same volume stays selected after an
        // allocation refreshes the page.
        letter = page->Parts().at(0).letter;
    }

    void TearDown() override {
        // The window lives in the base class, which is destroyed after the fixture's members.
        // Resetting it here makes it go before the service and the mounted volume do.
        window.reset();
        for (int i = 0; i < 4; ++i) SSDLogClose();
    }

    // The handler is called explicitly, so the size texts update whether or not setting the index
    // programmatically reaches the page through a signal.
    void ChooseSize(int index) {
        page->Sizes()->setCurrentIndex(index);
        page->OnSizeChanged(index);
    }

    bool WaitJobEnd() {
        // Both conditions must hold: the page must have dropped its job, and the service must have
        // released the job mutex. The 240 s bound leaves room for writing the reservation file.
        return Until([&] { return !page->JobStarted() && !platform::NamedObjectExists(names::kJobMutex); }, 240s);
    }

    // Members are destroyed in reverse order: the service first, then the bench and its mount,
    // then the root, whose path the bench is built from.
    care::test::CareRoot root;
    VolumeBench bench{root.Path()};
    VolumeBench::Mounted mounted;
    fs::path reservation;
    care::test::ServiceProcess service;
    COverProvDlg* page = nullptr;
    int letter = -1;
};

TEST_F(OverProvPage, AllocateTenPercentThenReleaseIt) {
    ChooseSize(2);
    const auto df = care::test::DfBytes(mounted.mountPoint);
    ASSERT_TRUE(df);
    // The expected size is taken from df before the job runs. For example, 1,000,000,007 available
    // bytes times 0.1 gives 100,000,000.7, which is stored as 100,000,000.
    const uint64_t expected = static_cast<uint64_t>(10 * 0.01 * static_cast<double>(df->available));
    page->Button(kIdOvpApply)->click();
    // The click shows the confirmation at once, before the job starts.
    ASSERT_EQ(seam.shown.size(), 1u);
    EXPECT_TRUE(seam.shown[0].endsWith("Do you really want to allocate a part of the drive space to the reserved "
                                       "space?"));
    // While the job runs: the window is busy, the function buttons are off
    // and the program will not exit.
    ASSERT_TRUE(page->JobStarted());
    EXPECT_TRUE(window->Busy());
    EXPECT_FALSE(window->Button(kIdScan)->isEnabled());
    EXPECT_FALSE(page->Button(kIdOvpApply)->isEnabled());
    EXPECT_FALSE(page->Button(kIdOvpAnalyze)->isEnabled());
    EXPECT_FALSE(page->Partitions()->isEnabled());
    // Closing during the job is refused with an error box. The seam is cleared afterwards so that
    // only the completion message is left to compare.
    window->close();
    EXPECT_EQ(seam.shown.back(), "Cannot exit during processing. ");
    EXPECT_EQ(seam.icons.back(), MessageIcon::Error);
    seam.Clear();

    ASSERT_TRUE(WaitJobEnd());
    EXPECT_EQ(seam.shown,
              std::vector<QString>{"A part of the drive space was allocated to the reserved space successfully."});
    EXPECT_EQ(seam.icons.back(), MessageIcon::Information);
    ASSERT_TRUE(fs::is_regular_file(reservation));
    EXPECT_EQ(fs::file_size(reservation), expected) << "10 % of the bytes available, truncated";
    ASSERT_EQ(page->Partitions()->count(), 1);
    EXPECT_EQ(page->Parts().at(0).letter, letter) << "the same volume stays selected";
    EXPECT_TRUE(page->Parts().at(0).reserved);
    EXPECT_EQ(page->Button(kIdOvpApply)->text(), "&Release");
    EXPECT_TRUE(page->Button(kIdOvpApply)->isEnabled());
    EXPECT_FALSE(window->Busy());
    EXPECT_EQ(page->Text(kIdOvpReservedSize)->text().toStdString(), FormatCapacity(expected));

    // The same button now reads Release, so a second click frees the reservation.
    seam.Clear();
    page->Button(kIdOvpApply)->click();
    ASSERT_TRUE(WaitJobEnd());
    // The release shows exactly two boxes: the question and the result.
    ASSERT_EQ(seam.shown.size(), 2u) << testing::PrintToString(seam.shown);
    EXPECT_TRUE(seam.shown[0].endsWith("Do you really want to de-allocate the reserved drive space?"));
    EXPECT_EQ(seam.shown[1], "The reserved drive space was de-allocated successfully.");
    EXPECT_FALSE(fs::exists(reservation));
    // The serial picks this drive's entry out of task logs that other tests may also have written.
    const std::string serial = window->Drives().at(0).reply.info.serial;
    const auto logs = care::test::ReadTaskLogs();
    const auto entry = std::find_if(logs.begin(), logs.end(), [&](const SSDLOG_INFO& e) { return serial == e.Serial; });
    ASSERT_NE(entry, logs.end());
    EXPECT_EQ(entry->Function, 4) << "a release";
    EXPECT_EQ(entry->Result, 4000);
    EXPECT_EQ(page->Button(kIdOvpApply)->text(), "A&llocate");
}

TEST_F(OverProvPage, StoppingAnAnalysisShowsNothingAndNoSizeIsRefused) {
    page->Button(kIdOvpAnalyze)->click();
    // Index 0 is "---", so Analyze only prompts for a size and starts no job.
    EXPECT_EQ(seam.shown, std::vector<QString>{"Select the Over Provisioning Size."}) << "the size is \"---\"";
    EXPECT_FALSE(page->JobStarted());
    seam.Clear();

    ChooseSize(1);
    page->Button(kIdOvpAnalyze)->click();
    ASSERT_EQ(seam.shown, std::vector<QString>{"Do you want to analyze for the selected SSD?"});
    ASSERT_TRUE(page->JobStarted());
    // During an analysis the Apply button becomes Stop and stays enabled, so the job can be
    // stopped.
    EXPECT_EQ(page->Button(kIdOvpApply)->text(), "&Stop");
    EXPECT_TRUE(page->Button(kIdOvpApply)->isEnabled());
    page->Button(kIdOvpApply)->click();
    ASSERT_TRUE(WaitJobEnd());
    EXPECT_EQ(seam.shown.size(), 1u) << "a stopped analysis shows no message";
    // A stopped analysis leaves no valid layout to draw.
    EXPECT_FALSE(page->Layout()->Valid());
    EXPECT_EQ(page->Button(kIdOvpApply)->text(), "A&llocate");
    EXPECT_TRUE(page->Button(kIdOvpApply)->isEnabled());
    EXPECT_TRUE(page->Partitions()->isEnabled());
    EXPECT_FALSE(fs::exists(reservation));
}

// A finished analysis draws the area and says nothing; the choice stays for
// Apply, and leaving the page resets the service's analysis.
TEST_F(OverProvPage, AnAnalysisDrawsTheAreaSilentlyAndLeavingThePageResetsIt) {
    ChooseSize(2);
    page->Button(kIdOvpAnalyze)->click();
    // The job must first be seen running, in a non-idle state. Otherwise WaitJobEnd could succeed
    // before the analysis had even started.
    ASSERT_TRUE(Until([&] { return page->JobStarted() && page->Tick().Last().state != host::kJobIdle; }));
    ASSERT_TRUE(WaitJobEnd());
    ASSERT_EQ(seam.shown, std::vector<QString>{"Do you want to analyze for the selected SSD?"});
    ASSERT_TRUE(Until([&] { return page->Layout()->Valid(); }));
    // Only the first `width` cells, one row of the layout, are examined. Cells marked
    // kLayoutTrimmed are the area the reservation would take.
    const auto cells = page->Layout()->Cells().first(static_cast<std::size_t>(page->Layout()->width()));
    EXPECT_GT(std::count(cells.begin(), cells.end(), kLayoutTrimmed), 0) << "the area to reserve shows";
    EXPECT_EQ(page->Sizes()->currentIndex(), 2);
    EXPECT_TRUE(page->Sizes()->isEnabled());
    EXPECT_EQ(page->Button(kIdOvpApply)->text(), "A&llocate");
    EXPECT_TRUE(page->Button(kIdOvpApply)->isEnabled());
    EXPECT_FALSE(fs::exists(reservation)) << "an analysis reserves nothing";

    // Clicking Scan leaves the page, which drops the drawn layout and resets the service's
    // analysis.
    window->Button(kIdScan)->click();
    EXPECT_FALSE(page->Layout()->Valid());
    int status[7] = {};
    ASSERT_EQ(SSDSVCTrimGetStatus(status), 2000);
    EXPECT_EQ(status[6], 0) << "the service's map is reset";
}

// ---- Size texts --------------------------------------------------------

_DRIVE_INFO_EX DriveWithNtfsVolume(int letter) {
    // A fake drive that is listed, fully healthy and allowed to over-provision, with one NTFS
    // volume at the given letter index.
    _DRIVE_INFO_EX e{};
    e.reply.info.listIndex = 3;
    e.reply.info.health = 100;
    e.reply.info.flags = kDriveListed | kDriveCanOverProvision;
    e.reply.info.identify[169 * 2] = 0x01;
    e.reply.volumeCount = 1;
    e.reply.volumes[0].letterIndex = letter;
    e.reply.volumes[0].fileSystem = kFsNtfs;
    return e;
}

// The optimizer's rule with the over-provisioning allowance in place of
// the optimisation's.
TEST(OverProvEligibility, FollowsTheOverProvisioningAllowance) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool eligible;
    };
    const Case cases[] = {
        {"listed, allowed", kDriveListed | kDriveCanOverProvision, true},
        {"listed, only optimisation allowed", kDriveListed | kDriveCanTrim, false},
        {"brand USB, allowed", kDriveCapsFromBrandUsb | kDriveCanOverProvision, true},
        {"rotating", kDriveListed | kDriveCanOverProvision | kDriveRotating, false},
    };
    // Each case starts from a fresh drive and replaces only its flags, so the eligibility result
    // depends on the flags alone.
    for (const Case& c : cases) {
        DriveArray drives{DriveWithNtfsVolume(7)};
        drives[0].reply.info.flags = c.flags;
        EXPECT_EQ(CanOverProvision(drives, 0), c.eligible) << c.what;
    }
}

struct SizeCase {
    const char* what;
    uint64_t total, available;
    int sizeIndex;   // 0 "---", 2 10 %, 6 30 %
};

// The page over a volume of these sizes: whether it is offered, and the
// six texts with the service's numbers.
void CheckPage(test::ScriptedHost& scripted, COverProvDlg& page, const SizeCase& c) {
    // Failures are labelled with the case's description.
    SCOPED_TRACE(c.what);
    // The free-space seam reports the case's sizes, with the free bytes equal to the available
    // bytes, so used comes out as total minus available.
    page.freeSpace = [&](int) { return std::optional(platform::DiskFreeSpaceEx{c.available, c.total, c.available}); };
    // The drives are refreshed and the drive reselected so that the page rereads the volume
    // through the new seam.
    scripted.host.RefreshDrives();
    page.List()->clearSelection();
    page.List()->topLevelItem(0)->setSelected(true);
    // A volume is offered only with strictly more than 1 GiB available. Exactly 1 GiB is refused;
    // 1 GiB plus 4 MiB is offered.
    const bool offered = c.available > kGiB;
    ASSERT_EQ(page.Partitions()->count(), offered ? 1 : 0);
    if (!offered) {
        EXPECT_FALSE(page.Button(kIdOvpApply)->isEnabled());
        EXPECT_TRUE(page.Text(kIdOvpUsedSize)->text().isEmpty());
        return;
    }
    page.Sizes()->setCurrentIndex(c.sizeIndex);
    page.OnSizeChanged(c.sizeIndex);
    // Index 2 gives 10 % and index 6 gives 30 %.
    const int percent = c.sizeIndex * 5;
    // For example, 50 GiB available at 10 % gives 5 GiB reserved and 45 GiB left free.
    const uint64_t reserved = static_cast<uint64_t>(percent * 0.01 * static_cast<double>(c.available));
    const uint64_t used = c.total - c.available;
    EXPECT_EQ(page.Text(kIdOvpUsedSize)->text().toStdString(), FormatCapacity(used));
    EXPECT_EQ(page.Text(kIdOvpFreeSize)->text().toStdString(), FormatCapacity(c.available - reserved));
    EXPECT_EQ(page.Text(kIdOvpReservedSize)->text().toStdString(), FormatCapacity(reserved));
    // The three percentages must each be non-negative and add up to exactly 100, whatever rounding
    // the page does.
    int sum = 0;
    for (int id : {kIdOvpUsedPercent, kIdOvpFreePercent, kIdOvpReservedPercent}) {
        const QString t = page.Text(id)->text();
        ASSERT_TRUE(t.endsWith('%')) << t.toStdString();
        const int p = t.chopped(1).toInt();
        EXPECT_GE(p, 0);
        sum += p;
    }
    EXPECT_EQ(sum, 100);
    // Used and reserved shares to within a percent of the true ones.
    EXPECT_NEAR(page.Text(kIdOvpUsedPercent)->text().chopped(1).toInt(), 100.0 * used / c.total, 1.0);
    EXPECT_NEAR(page.Text(kIdOvpReservedPercent)->text().chopped(1).toInt(), 100.0 * reserved / c.total, 1.0);
    EXPECT_EQ(page.Button(kIdOvpAnalyze)->isEnabled(), true);

    // An analysed bar (its columns in proportion, rounded, as the service
    // draws them) is heard with the shares the legend shows.
    const int columns = page.Layout()->width();
    // Converts bytes to a rounded number of columns. For example, 50 GiB of 100 GiB over 80
    // columns gives 40 columns.
    const auto share = [&](uint64_t bytes) {
        return static_cast<int>(std::lround(static_cast<double>(bytes) / static_cast<double>(c.total) * columns));
    };
    std::vector<uint8_t> map(static_cast<std::size_t>(columns), kLayoutFree);
    const int usedColumns = share(used);
    std::fill_n(map.begin(), usedColumns, kLayoutUsed);
    // The reserved columns are capped at the columns left, so the fill never runs past the end of
    // the map.
    std::fill_n(map.begin() + usedColumns, std::min(share(reserved), columns - usedColumns), kLayoutTrimmed);
    page.Layout()->SetLayout(map);
    EXPECT_EQ(page.Layout()->accessibleDescription(),
              QStringLiteral("Used Area %1, Free Area %2, Over Provisioning Area %3")
                  .arg(page.Text(kIdOvpUsedPercent)->text(), page.Text(kIdOvpFreePercent)->text(),
                       page.Text(kIdOvpReservedPercent)->text()));
    // The layout is cleared so that the next case starts without a drawn bar.
    page.Layout()->ClearLayout();
}

TEST(OverProvSizes, TextsAndPercentagesOfSmallAndHugeVolumes) {
    test::EnsureOffscreenApp();
    care::test::CareRoot root;
    care::test::WriteVirtualDriveList(platform::VirtualDriveListPath(), {});
    test::ScriptedHost scripted;
    scripted.host.current = kPageOverProv;
    scripted.host.drives = {DriveWithNtfsVolume(7)};
    // A single page is reused for every case; CheckPage resets its seam and selection each time.
    COverProvDlg page(scripted.host, nullptr);
    // The cases cover the 1 GiB boundary, no size chosen, and 4, 8 and 16 TiB volumes. The last of
    // these has only 2 GiB free, so about 99 % is used.
    const SizeCase cases[] = {
        {"exactly 1 GiB available: not offered", 100 * kGiB, kGiB, 2},
        {"a few MiB more: offered", 100 * kGiB, kGiB + (4ull << 20), 2},
        {"50 GiB available, 10 %", 100 * kGiB, 50 * kGiB, 2},
        {"no size chosen", 100 * kGiB, 50 * kGiB, 0},
        {"4 TiB, 30 %", 4 * kTiB, 3 * kTiB + 123456789, 6},
        {"8 TiB nearly empty, 10 %", 8 * kTiB, 8 * kTiB - (5ull << 20), 2},
        {"16 TiB nearly full: used 99 %, reserved a sliver", 16 * kTiB, 2 * kGiB, 2},
    };
    for (const SizeCase& c : cases) CheckPage(scripted, page, c);

    // The arithmetic alone, reserved volumes included.
    struct Row {
        // reservedBytes applies only when `reserved` is set, and `percent` is 0 in those rows.
        uint64_t total, available;
        bool reserved;
        uint64_t reservedBytes;
        int percent;
        OverProvSizes want;
    };
    // The first row gives 10 % of 50 GiB reserved, so 45 GiB stays free (50/45/5). With an
    // existing 10 GiB reservation, used drops to 40 GiB (40/50/10). With 1000 reserved bytes the
    // rounding still shows 1 % and keeps the sum at 100 (49/50/1).
    const Row rows[] = {
        {100 * kGiB, 50 * kGiB, false, 0, 10, {50 * kGiB, 45 * kGiB, 5 * kGiB, 50, 45, 5}},
        {100 * kGiB, 50 * kGiB, true, 10 * kGiB, 0, {40 * kGiB, 50 * kGiB, 10 * kGiB, 40, 50, 10}},
        {100 * kGiB, 50 * kGiB, true, 1000, 0, {50 * kGiB - 1000, 50 * kGiB, 1000, 49, 50, 1}},
        {8 * kTiB, 4 * kTiB, false, 0, 30, {4 * kTiB, 4 * kTiB - ReservationBytes(30, 4 * kTiB),
                                            ReservationBytes(30, 4 * kTiB), 50, 36, 14}},   // 100 / total * x truncates 15 to 14
        {100 * kGiB, 100 * kGiB, false, 0, 0, {0, 100 * kGiB, 0, 0, 100, 0}},
    };
    for (const Row& r : rows) {
        const OverProvSizes s = ComputeOverProvSizes(r.total, r.available, r.reserved, r.reservedBytes, r.percent);
        EXPECT_EQ(s.used, r.want.used);
        EXPECT_EQ(s.free, r.want.free);
        EXPECT_EQ(s.reserved, r.want.reserved);
        EXPECT_EQ((std::array<int, 3>{s.usedPercent, s.freePercent, s.reservedPercent}),
                  (std::array<int, 3>{r.want.usedPercent, r.want.freePercent, r.want.reservedPercent}));
    }
    // The boundary is strict: exactly 1 GiB is not offered, while one more byte is.
    EXPECT_FALSE(IsOverProvOffered(false, kGiB));
    EXPECT_TRUE(IsOverProvOffered(false, kGiB + 1));
    EXPECT_TRUE(IsOverProvOffered(true, 0)) << "a reservation is always offered for release";
}

// A real sparse 8 TiB file system: the texts are FormatCapacity of what
// `stat -f` reports for it.
TEST(OverProvSizes, ARealEightTiBFileSystem) {
    if (auto why = care::test::MountSkipReason()) GTEST_SKIP() << *why;
    test::EnsureOffscreenApp();
    care::test::CareRoot root;
    care::test::WriteVirtualDriveList(platform::VirtualDriveListPath(), {});
    const fs::path image = root.Path() / "big.img", dir = root.Path() / "big";
    fs::create_directories(dir);
    // truncate makes an 8 TiB sparse image, so almost no real disk space is used.
    ASSERT_EQ(care::test::RunTool({"truncate", "-s", "8T", image.string()}).status, 0);
    // Dropping the journal and initialising lazily keeps formatting an 8 TiB ext4 quick and small
    // on disk.
    ASSERT_EQ(care::test::RunTool({"mkfs.ext4", "-q", "-F", "-O", "^has_journal", "-E",
                                   "lazy_itable_init=1,lazy_journal_init=1", image.string()})
                  .status,
              0);
    care::test::LoopDevice loop(image, 0, 8 * kTiB);
    ASSERT_TRUE(loop.ok());
    ASSERT_EQ(care::test::RunTool({"mount", loop.path().string(), dir.string()}).status, 0);
    // The guard unmounts on any exit, including a failed assertion. Declared after the loop
    // device, it runs before the loop device is destroyed.
    struct Unmount {
        fs::path dir;
        ~Unmount() { care::test::RunTool({"umount", dir.string()}); }
    } unmount{dir};

    // stat -f prints the block size, the total block count and the available block count, which
    // are multiplied out to bytes.
    const auto st = care::test::RunTool({"stat", "-f", "-c", "%S %b %a", dir.string()});
    unsigned long long block = 0, blocks = 0, avail = 0;
    ASSERT_EQ(std::sscanf(st.out.c_str(), "%llu %llu %llu", &block, &blocks, &avail), 3) << st.out;
    const uint64_t total = block * blocks, available = block * avail;
    // Total is checked only as above 7 TiB, since the file system's own metadata takes part of the
    // 8 TiB.
    ASSERT_GT(total, 7 * kTiB);

    test::ScriptedHost scripted;
    scripted.host.current = kPageOverProv;
    scripted.host.drives = {DriveWithNtfsVolume(7)};
    COverProvDlg page(scripted.host, nullptr);
    // The seam reads the mounted directory with statvfs, scaling every count by f_frsize, and
    // yields nullopt if the call fails.
    page.freeSpace = [&](int) -> std::optional<platform::DiskFreeSpaceEx> {
        struct statvfs v {};
        if (::statvfs(dir.c_str(), &v) != 0) return std::nullopt;
        return platform::DiskFreeSpaceEx{v.f_bavail * v.f_frsize, v.f_blocks * v.f_frsize, v.f_bfree * v.f_frsize};
    };
    scripted.host.RefreshDrives();
    page.List()->clearSelection();
    page.List()->topLevelItem(0)->setSelected(true);
    ASSERT_EQ(page.Partitions()->count(), 1);
    page.Sizes()->setCurrentIndex(2);
    page.OnSizeChanged(2);
    const uint64_t reserved = ReservationBytes(10, available);
    EXPECT_EQ(page.Text(kIdOvpUsedSize)->text().toStdString(), FormatCapacity(total - available));
    EXPECT_EQ(page.Text(kIdOvpFreeSize)->text().toStdString(), FormatCapacity(available - reserved));
    EXPECT_EQ(page.Text(kIdOvpReservedSize)->text().toStdString(), FormatCapacity(reserved));
    // 10 % of the available bytes is less than 10 % of the total, because available falls short of
    // total by the file system's own use. The share of the total therefore truncates to 9.
    EXPECT_EQ(page.Text(kIdOvpReservedPercent)->text(), "9%");
    const int sum = page.Text(kIdOvpUsedPercent)->text().chopped(1).toInt() +
                    page.Text(kIdOvpFreePercent)->text().chopped(1).toInt() +
                    page.Text(kIdOvpReservedPercent)->text().chopped(1).toInt();
    EXPECT_EQ(sum, 100);
}

}  // namespace
}  // namespace care::desk
