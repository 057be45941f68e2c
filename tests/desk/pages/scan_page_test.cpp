// The diagnostic scan page, offscreen in the real main window, against a
// real careagent on a bare virtual SSD: quick and full scans, Stop, a start
// the drive refuses, a scan that ends over another page, and which drives
// the page lets scan.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QRadioButton>
#include <QTreeWidget>

#include <array>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "common/object_names.h"
#include "desk/controls/image_button.h"
#include "desk/net/curl_http_client.h"
#include "desk/pages/scan_dlg.h"
#include "desk/pages/scripted_host.h"
#include "desk/pages/scripted_window.h"
#include "desk/window/ssd_dlg.h"
#include "link/carelink.h"
#include "platform/objects/named_objects.h"
#include "platform/settings/file_lock.h"
#include "platform/settings/locations.h"
#include "platform/settings/text.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/task_logs.h"
#include "support/volume_images.h"

namespace care::desk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kModel[] = "SSDCare Demo SATA SSD 256GB";

// Pumps events until done holds or the bound passes, 60 s by default; with a predicate that is
// never true it just runs the event loop for the bound.
template <class Pred>
bool Until(Pred done, std::chrono::milliseconds bound = 60s) {
    return test::ProcessEventsUntil(done, static_cast<int>(bound.count()));
}

// The newest entry of the drive's SMART self-test log: test number (1
// short, 2 extended) and execution status byte.
struct SelfTestEntry {
    // −1 in both fields means no entry could be read.
    int number = -1, status = -1;
};
// Reads 512 bytes from the SMART log 0x06 command. Byte 508 is the 1-based index of the newest
// 24-byte entry, and entries start at offset 2. Index 3 gives offset 50. A failed call or index 0
// gives the −1 entry.
SelfTestEntry NewestSelfTest(int disk) {
    std::array<uint8_t, 512> page{};
    if (SSDSVCGetSMART(disk, page.data(), page.size(), 0xD5, 0x06) % 100 != 0 || page[508] == 0) return {};
    const std::size_t at = 2 + 24u * (page[508] - 1u);
    // The entry's first byte is the test number; the high nibble of the second is the status the
    // tests check: 0 completed, 1 aborted by the host.
    return {page[at], page[at + 1]};
}

// From ScriptedWindow the tests use window, seam and OpenWindow; seam collects every box the page
// shows.
class ScanPage : public ::testing::Test, protected test::ScriptedWindow {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    void TearDown() override {
        // The window is destroyed before the log handles are closed.
        window.reset();
        for (int i = 0; i < 4; ++i) SSDLogClose();
    }

    // The window on the scan page with the bare virtual SSD selected.
    void OpenPage(std::vector<std::string> extra, std::function<void()> beforeStart = {}) {
        care::test::VirtualDriveSpec ssd;
        ssd.model = kModel;
        ssd.image = root.Path() / "scan.img";
        ssd.capacity = 64ull << 20;
        ssd.extra = std::move(extra);
        // A serial carrying the process id lets DriveLogs pick this run's entries out of the
        // shared task log.
        ssd.extra.push_back("Serial=SCANPAGE" + std::to_string(::getpid()));
        // Written before the service starts, so the service lists this single virtual SSD.
        care::test::WriteVirtualDriveList(platform::VirtualDriveListPath(), {ssd});
        ASSERT_TRUE(service.Start());
        OpenWindow();
        page = dynamic_cast<CScanDlg*>(window->Page(kPageScan));
        ASSERT_NE(page, nullptr);
        // Shows the scan page; the list only fills once the page is current.
        window->Button(kIdScan)->click();
        ASSERT_TRUE(Until([&] { return page->List()->topLevelItemCount() == 1; }));
        // Runs after the service has the drive but before it is selected, for tests that change
        // the drive's state first.
        if (beforeStart) beforeStart();
        page->List()->topLevelItem(0)->setSelected(true);
        // The page must see an idle drive before Start can be enabled; quick is the default
        // choice.
        ASSERT_TRUE(Until([&] { return page->Tick().LastIdle(); }));
        ASSERT_TRUE(page->Button(kIdScanStart)->isEnabled());
        ASSERT_TRUE(page->Quick()->isChecked());
    }

    bool WaitIdle(std::chrono::milliseconds bound = 120s) {
        // Idle also needs the named job mutex to be gone, so a finishing job has fully let go of
        // the drive.
        return Until([&] { return page->Tick().LastIdle() && !platform::NamedObjectExists(names::kJobMutex); },
                     bound);
    }

    std::vector<SSDLOG_INFO> DriveLogs() const {
        // Matches entries by drive 0's serial, which OpenPage made unique to this process.
        const std::string serial = window->Drives().at(0).reply.info.serial;
        std::vector<SSDLOG_INFO> out;
        for (const SSDLOG_INFO& e : care::test::ReadTaskLogs())
            if (serial == e.Serial) out.push_back(e);
        return out;
    }

    care::test::CareRoot root;
    care::test::ServiceProcess service;
    CScanDlg* page = nullptr;
};

// A quick scan ends with 432 and the drive's log gains a passed short
// test; the result box, held open for 2 s while the timer fires inside it,
// stays the only box.
TEST_F(ScanPage, QuickScanEndsWith432AndOneBoxAndThePassedTestIsInTheDrivesLog) {
    // The short test takes 2 s and the extended one 600 s, so only a quick scan can finish in
    // time.
    OpenPage({"SelfTestSeconds=2", "ExtendedSelfTestSeconds=600"});
    seam.onShow = [&](const QString& text) {
        // Every box except the confirmation is held open for 2 s of event pumping, so the page's
        // timer fires while the result box is up and must not open a second one.
        if (text != "Do you really want to scan the drive?") Until([] { return false; }, 2000ms);
    };
    page->Button(kIdScanStart)->click();
    ASSERT_TRUE(Until([&] { return seam.shown.size() >= 2; }, 120s));
    // Released before waiting, so later boxes are not held.
    seam.onShow = nullptr;
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(seam.shown.size(), 2u) << "one result box, never stacked";
    EXPECT_EQ(seam.shown[0], "Do you really want to scan the drive?");
    EXPECT_EQ(seam.icons[0], MessageIcon::Question);
    EXPECT_EQ(seam.shown[1], "The diagnostic scan was completed successfully. ");
    EXPECT_EQ(seam.icons[1], MessageIcon::Information);
    const SelfTestEntry e = NewestSelfTest(0);
    EXPECT_EQ(e.number, 1) << "a short test";
    EXPECT_EQ(e.status >> 4, 0) << "completed without error";
    EXPECT_TRUE(page->Button(kIdScanStart)->isEnabled());
    EXPECT_EQ(page->Button(kIdScanStart)->text(), "&Start");
    EXPECT_TRUE(page->Status()->text().isEmpty());
    EXPECT_TRUE(page->Quick()->isEnabled());
}

TEST_F(ScanPage, StopDuringAFullScanShowsCanceledAndTheDriveAbortsItsTest) {
    // Both tests take 600 s, so the full scan is still running when Stop is pressed.
    OpenPage({"SelfTestSeconds=600", "ExtendedSelfTestSeconds=600"});
    page->Full()->setChecked(true);
    page->Button(kIdScanStart)->click();
    // Stop is pressed only once the drive reports the extended test as running.
    ASSERT_TRUE(Until([&] { return page->Tick().Last().state == host::kJobScanExtended; }));
    EXPECT_EQ(page->Button(kIdScanStart)->text(), "&Stop");
    EXPECT_EQ(page->Status()->text(), "Scanning...");
    EXPECT_FALSE(page->Button(kIdScanScheduler)->isEnabled());
    EXPECT_FALSE(page->Quick()->isEnabled());
    // The same button now reads &Stop.
    page->Button(kIdScanStart)->click();
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(Until([&] { return seam.shown.size() >= 2; }));
    // 2002 has remainder 2, so it gives the information message 402.
    EXPECT_EQ(seam.shown.back(), "Canceled. (2002)");
    EXPECT_EQ(seam.icons.back(), MessageIcon::Information);
    const SelfTestEntry e = NewestSelfTest(0);
    EXPECT_EQ(e.number, 2) << "an extended test";
    EXPECT_EQ(e.status >> 4, 1) << "aborted by the host";
    EXPECT_EQ(page->Button(kIdScanStart)->text(), "&Start");
}

// SMART turned off on the drive behind the service's back: the drive
// refuses the self-test; one error box, and Start comes back.
TEST_F(ScanPage, ASelfTestTheDriveRefusesShowsOneFailureAndStartComesBack) {
    OpenPage({"SelfTestSeconds=2"}, [&] {
        // The virtual drive keeps its settings in this state file next to its image.
        const fs::path state = root.Path() / "scan.img.state";
        ASSERT_TRUE(fs::exists(state));
        // Under the drive's own lock, so no command of the service in
        // between writes its older state back.
        platform::FileLock lock;
        // Mode 0600 for the lock file, with no timeout; 0 means the lock is held.
        ASSERT_EQ(lock.LockFile(root.Path() / "scan.img.lock", 0600, std::nullopt), 0);
        std::stringstream text;
        text << std::ifstream(state).rdbuf();
        std::string s = text.str();
        const auto at = s.find("smart.enabled=1");
        ASSERT_NE(at, std::string::npos);
        // 15 is the length of "smart.enabled=1", so only the 1 changes to 0.
        s.replace(at, 15, "smart.enabled=0");
        const fs::path next = root.Path() / "scan.img.state.new";
        // Written to a new file and renamed over the state, so the state is never seen
        // half-written.
        std::ofstream(next) << s;
        fs::rename(next, state);
    });
    page->Button(kIdScanStart)->click();
    ASSERT_TRUE(Until([&] { return seam.shown.size() >= 2; }));
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(seam.shown.size(), 2u);
    EXPECT_EQ(seam.icons[1], MessageIcon::Error) << seam.shown[1].toStdString();
    // A failure shows its code in parentheses at the end of the text.
    EXPECT_TRUE(seam.shown[1].endsWith(")")) << "the code goes with the text";
    EXPECT_TRUE(page->Button(kIdScanStart)->isEnabled());
    EXPECT_EQ(page->Button(kIdScanStart)->text(), "&Start");
}

// A scan that ends while another page is shown opens no box, then or when
// the user comes back; its entry is in the task log.
TEST_F(ScanPage, AScanEndingOverAnotherPageOpensNoBoxThenOrLater) {
    OpenPage({"SelfTestSeconds=3"});
    page->Button(kIdScanStart)->click();
    ASSERT_TRUE(Until([&] { return page->Tick().Last().state == host::kJobScanShort; }));
    // Switches to the optimizer page while the 3 s short test is still running.
    window->Button(kIdOptimize)->click();
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(Until([&] { return !DriveLogs().empty(); }));
    // Function 1 is the quick scan, as in the task log's names.
    EXPECT_EQ(DriveLogs()[0].Function, 1) << "a quick scan";
    EXPECT_EQ(DriveLogs()[0].Result % 100, 0);
    window->Button(kIdScan)->click();
    // A few ticks over the scan page again.
    Until([] { return false; }, 1500ms);
    // Only the confirmation from the start; the scan's end opened no box, either then or after
    // returning to the page.
    EXPECT_EQ(seam.shown, std::vector<QString>{"Do you really want to scan the drive?"});
    EXPECT_TRUE(page->Button(kIdScanStart)->isEnabled());
}

// A drive that passes every check: listed and scan-capable, index 3, health 100, and the self-test
// bit in the low byte of IDENTIFY word 84.
_DRIVE_INFO_EX ScannableDrive() {
    _DRIVE_INFO_EX e{};
    e.reply.info.listIndex = 3;
    e.reply.info.health = 100;
    e.reply.info.flags = kDriveListed | kDriveCanScan;
    e.reply.info.identify[84 * 2] = 0x02;   // SMART self-test supported
    return e;
}

TEST(ScanEligibility, TheRuleAndTheControlsThatFollowIt) {
    struct Case {
        const char* what;
        std::function<void(_DRIVE_INFO&)> change;
        bool eligible;
    };
    // Each case changes one thing from ScannableDrive. A rotating disk may still scan. Index 0 or
    // health 256 may not, and neither may IDENTIFY word 128 bit 2 or a missing self-test bit. The
    // scan flag is needed, both with listed drives and with brand-USB caps.
    const Case cases[] = {
        {"eligible", [](_DRIVE_INFO&) {}, true},
        {"a hard disk", [](_DRIVE_INFO& d) { d.flags |= kDriveRotating; }, true},
        {"index 0", [](_DRIVE_INFO& d) { d.listIndex = 0; }, false},
        {"health 256", [](_DRIVE_INFO& d) { d.health = 256; }, false},
        {"security locked", [](_DRIVE_INFO& d) { d.identify[128 * 2] |= 0x04; }, false},
        {"no self-test", [](_DRIVE_INFO& d) { d.identify[84 * 2] = 0x01; }, false},
        {"listed without 0x2000", [](_DRIVE_INFO& d) { d.flags = kDriveListed | kDriveCanTrim; }, false},
        {"brand USB with 0x2000", [](_DRIVE_INFO& d) { d.flags = kDriveCapsFromBrandUsb | kDriveCanScan; }, true},
        {"brand USB without 0x2000", [](_DRIVE_INFO& d) { d.flags = kDriveCapsFromBrandUsb; }, false},
    };
    for (const Case& c : cases) {
        // Two drives so index 1 is checked; CanScan looks at the drive at that index in the array.
        DriveArray drives{ScannableDrive(), ScannableDrive()};
        c.change(drives[1].reply.info);
        EXPECT_EQ(CanScan(drives, 1), c.eligible) << c.what;
    }
    // Index 1 in a one-element array is not eligible.
    EXPECT_FALSE(CanScan(DriveArray{ScannableDrive()}, 1)) << "past the array";

    test::EnsureOffscreenApp();
    care::test::CareRoot root;
    // An empty virtual list for the service; the page's drives come from the scripted host
    // instead.
    care::test::WriteVirtualDriveList(platform::VirtualDriveListPath(), {});
    care::test::ServiceProcess service;
    ASSERT_TRUE(service.Start());
    test::ScriptedHost scripted;
    // The page counts itself as current, so it updates its controls.
    scripted.host.current = kPageScan;
    scripted.host.settings.scnWidth = {101, 102, 103, 104, 0};
    CScanDlg page(scripted.host, nullptr);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return page.Tick().LastIdle(); }));
    for (const Case& c : cases) {
        // A fresh drive per case, refreshed and selected again, so each case's controls are set
        // from this drive alone.
        scripted.host.drives = {ScannableDrive()};
        c.change(scripted.host.drives[0].reply.info);
        scripted.host.RefreshDrives();
        page.List()->clearSelection();
        page.List()->topLevelItem(0)->setSelected(true);
        // Start, scheduler, quick and full are all enabled exactly when the drive is eligible.
        for (QWidget* w : std::initializer_list<QWidget*>{page.Button(kIdScanStart), page.Button(kIdScanScheduler),
                                                          page.Quick(), page.Full()})
            EXPECT_EQ(w->isEnabled(), c.eligible) << c.what << " " << w->objectName().toStdString();
    }
    // Column widths from the settings, and every change back into them.
    EXPECT_EQ(page.List()->columnWidth(2), 103);
    // Here no close is needed: the width reaches the settings as soon as it changes.
    page.List()->setColumnWidth(1, 150);
    EXPECT_EQ(scripted.host.settings.scnWidth[1], 150);
}

}  // namespace
}  // namespace care::desk
