// The Secure Erase page, offscreen in the real main window, against a real
// careagent over virtual SSDs whose NTFS partitions are mounted through
// ntfs-3g: each method wipes its drive and leaves it with no password,
// logged under its function; drives that cannot be erased, a volume in use,
// the battery and a running job leave the image as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QLabel>
#include <QRadioButton>
#include <QTreeWidget>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>

#include "common/app_settings.h"
#include "common/object_names.h"
#include "desk/app/window_parts.h"
#include "desk/controls/image_button.h"
#include "desk/net/curl_http_client.h"
#include "desk/pages/scripted_host.h"
#include "desk/pages/secure_erase_usb_dlg.h"
#include "desk/shell/keep_awake_inhibitor.h"
#include "desk/window/ssd_dlg.h"
#include "link/carelink.h"
#include "platform/settings/locations.h"
#include "platform/settings/registry.h"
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
// The image is 24 << 20 = 25,165,824 bytes. ImageWiped reads back exactly that many bytes and
// expects every one of them to be zero.
constexpr uint64_t kDriveBytes = 24 << 20;
// The one partition starts at sector 2048 and spans 16384 sectors. The mark sits before
// kPartStart, so formatting the partition never reaches it.
constexpr uint64_t kPartStart = 2048, kPartSectors = 16384;
// Bytes between the partition table and the partition, which no file
// system touches: a pattern there shows whether the drive was erased.
constexpr uint64_t kMarkOffset = 4096, kMarkBytes = 64 << 10;
// Set on top of the volume bit mask in each task-log entry's Letter field. The first test expects
// mask | kLetterFlag, including for the unmounted drive whose mask is 0.
constexpr int32_t kLetterFlag = 0x40000000;

// The seed is fixed at 11, so every call returns the same 64 KiB of bytes. AddSsd and MarkIntact
// each build a fresh copy instead of sharing one.
std::vector<uint8_t> Mark() {
    std::mt19937 gen(11);
    std::vector<uint8_t> bytes(kMarkBytes);
    for (auto& b : bytes) b = static_cast<uint8_t>(gen());
    return bytes;
}

// Each test adds all its drives to the bench first, then opens the page once with OpenPage. A list
// row, the bench image index and the service's disk number are the same value, which Select
// asserts.
class SecureEraseEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    void SetUp() override {
        // Both skips happen before any drive or mount is made, so a machine without mounting or
        // mkntfs leaves nothing to clean up.
        if (auto why = care::test::MountSkipReason()) GTEST_SKIP() << *why;
        if (!care::test::HaveTool("mkntfs")) GTEST_SKIP() << "ntfs-3g tools missing";
    }

    void TearDown() override {
        // The window is destroyed here, before any member, so it is gone before the service
        // process member stops.
        window.reset();
        for (int i = 0; i < 4; ++i) SSDLogClose();
    }

    // A virtual SSD with `keys`, one NTFS partition, mounted when asked,
    // and the mark in front of the partition.
    void AddSsd(std::vector<std::string> keys, bool mount) {
        care::test::VirtualDriveSpec ssd;
        ssd.model = kModel;
        // drives_ counts the drives added so far. OpenPage waits until the list shows that many
        // rows.
        const std::size_t n = drives_++;
        // The serial is unique to this process and this drive, so DriveLogs can pick one drive's
        // entries out of the shared task logs.
        keys.push_back("Serial=ERSPAGE" + std::to_string(::getpid()) + "N" + std::to_string(n));
        ssd.extra = std::move(keys);
        ASSERT_TRUE(bench.AddDrive(ssd, kDriveBytes, {{kPartStart, kPartSectors, "7", false}}));
        // There is one slot per drive, left default when the drive is not mounted, so mounts[n]
        // always belongs to drive n.
        mounts.emplace_back();
        if (mount) {
            auto m = bench.MountPartition(n, 0, VolumeBench::Format::Ntfs);
            ASSERT_TRUE(m);
            mounts.back() = *m;
        }
        // The mark is written after formatting and mounting, so neither of them can overwrite it.
        // Only an erase can change these bytes.
        std::fstream image(bench.image(n), std::ios::in | std::ios::out | std::ios::binary);
        const auto mark = Mark();
        image.seekp(kMarkOffset);
        image.write(reinterpret_cast<const char*>(mark.data()), static_cast<std::streamsize>(mark.size()));
    }

    bool MarkIntact(std::size_t drive) const {
        return care::test::ReadFileBytes(bench.image(drive), kMarkOffset, kMarkBytes) == Mark();
    }
    // A short read also counts as not wiped, because the size must equal kDriveBytes before the
    // all-zero check.
    bool ImageWiped(std::size_t drive) const {
        const auto bytes = care::test::ReadFileBytes(bench.image(drive), 0, kDriveBytes);
        return bytes.size() == kDriveBytes && std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
    }

    void OpenPage() {
        // The service must run before the window is built, since the window reads its drive array
        // from the service.
        ASSERT_TRUE(service.Start());
        window = std::make_unique<CSSDDlg>(services, drives, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
        const fs::path logs = root.Path() / "logs";
        fs::create_directories(logs);
        // The LogFolder setting names a folder under the test root, so task-log entries from this
        // run stay inside it.
        ASSERT_EQ(platform::RegSet(platform::Hive::LocalMachine, GetAppRegKey(), "LogFolder",
                                   platform::RegValue::Sz(logs.string())),
                  platform::RegResult::Ok);
        int asked = 0;
        // Entering the Secure Erase page asks one question. The lambda counts it and accepts it,
        // and the next assert proves it was asked exactly once.
        window->confirmSecureErase = [&] { return ++asked, IDOK; };
        window->Button(kIdSecureErase)->click();
        ASSERT_EQ(asked, 1);
        page = dynamic_cast<CSecureEraseUSBDlg*>(window->Page(kPageSecureErase));
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(window->CurrentPage(), kPageSecureErase);
        // No desktop services of the machine in a test.
        page->inhibitor = std::make_unique<KeepAwakeInhibitor>(QDBusConnection(QStringLiteral("none-system")),
                                                               QDBusConnection(QStringLiteral("none-session")), "test");
        // Every erase confirmation is counted and accepted without showing a dialog. The first
        // test expects one per erase.
        page->execDialog = [this](QDialog&) { return ++confirmations, IDOK; };
        // Rows arrive from the service after the window opens, so this waits until there is one
        // row per added drive.
        ASSERT_TRUE(
            test::ProcessEventsUntil([&] { return page->List()->topLevelItemCount() == static_cast<int>(drives_); }));
    }

    void Select(int row) {
        page->List()->setCurrentItem(page->List()->topLevelItem(row));
        // Guards the assumption that row equals disk number, which SecurityWord and DriveLogs rely
        // on.
        ASSERT_EQ(window->Drives().at(row).reply.info.diskNumber, row);
    }

    // Start, and the page idle again after the end was told, with the
    // array the refresh after the erase read: one read before it may have
    // met the erase and left the refusing disks out.
    void StartAndWait() {
        page->Button(kIdErsStart)->click();
        // Waits up to 180 s until the page is idle and no refresh is running, so Drives() holds
        // the array read after the erase.
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return !page->Running() && !window->Refreshing(); }, 180000));
    }

    uint16_t SecurityWord(int drive) {
        std::array<uint8_t, 512> id{};
        EXPECT_EQ(SSDSVCGetIdentify(drive, id.data()), 0);
        // Identify word 128, assembled little-endian from bytes 256 and 257.
        return static_cast<uint16_t>(id[256] | id[257] << 8);
    }

    std::vector<SSDLOG_INFO> DriveLogs(int drive) const {
        // The serial is taken from the current array, so this drive's row must still be present
        // after the erase.
        const std::string serial = window->Drives().at(drive).reply.info.serial;
        std::vector<SSDLOG_INFO> out;
        for (const SSDLOG_INFO& e : care::test::ReadTaskLogs())
            if (serial == e.Serial) out.push_back(e);
        return out;
    }

    care::test::CareRoot root;
    VolumeBench bench{root.Path()};
    std::vector<VolumeBench::Mounted> mounts;
    care::test::ServiceProcess service;
    StringTable strings = test::BuiltInStrings();
    test::ScriptedSeam seam;
    CurlHttpClient http;
    DeskServices services{strings, seam, http};
    LinkDriveSource drives;
    std::unique_ptr<CSSDDlg> window;
    CSecureEraseUSBDlg* page = nullptr;
    int confirmations = 0;

private:
    std::size_t drives_ = 0;
};

// Drive i serves case i, so each method erases its own drive while that drive's mark is still
// intact.
TEST_F(SecureEraseEndToEnd, EachMethodWipesTheDriveAndLeavesItWithoutPassword) {
    struct Case {
        const char* name;
        int radio;
        int32_t mode;
        bool mounted;
        int32_t function;
    };
    const Case cases[] = {
        {"normal", kIdErsNormal, kEraseNormal, true, 5},
        {"enhanced", kIdErsEnhanced, kEraseEnhanced, true, 6},
        {"block erase", kIdErsBlock, kEraseBlock, true, 7},
        {"crypto scramble, no volume", kIdErsCrypto, kEraseCrypto, false, 8},
    };
    // All four drives get the same keys; only whether the partition is mounted differs from case
    // to case.
    for (const Case& c : cases) AddSsd({"SanitizeSeconds=1", "EraseMinutes=1", "EnhancedEraseMinutes=1"}, c.mounted);
    OpenPage();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const int drive = static_cast<int>(i);
        ASSERT_TRUE(MarkIntact(i));
        // Clearing the seam leaves seam.shown holding only this erase's message box.
        seam.Clear();
        Select(drive);
        ASSERT_TRUE(page->Radio(c.radio)->isEnabled());
        page->Radio(c.radio)->click();
        ASSERT_EQ(page->SelectedMode(), c.mode);
        // A mounted drive has one volume, which gives one bit. For example, letterIndex 2 gives
        // mask 4, and the crypto case with no volume expects 0.
        const uint32_t mask = c.mounted ? 1u << window->Drives().at(i).reply.volumes[0].letterIndex : 0;
        if (c.mounted) {
            ASSERT_EQ(window->Drives().at(i).reply.volumeCount, 1);
        }
        StartAndWait();
        EXPECT_EQ(seam.shown, std::vector<QString>{"Secure Erase completed successfully."});
        EXPECT_TRUE(ImageWiped(i));
        EXPECT_EQ(SecurityWord(drive) & 0x0006, 0) << "no password enabled, not locked";
        const auto logs = DriveLogs(drive);
        ASSERT_FALSE(logs.empty());
        EXPECT_EQ(logs[0].Function, c.function);
        EXPECT_EQ(logs[0].Letter, static_cast<int32_t>(mask | kLetterFlag));
        EXPECT_EQ(logs[0].Result, 0);
        // Idle again: the list and Start wait for the next erase.
        EXPECT_TRUE(page->List()->isEnabled());
        EXPECT_TRUE(page->Label(kIdErsStatus)->text().isEmpty());
        EXPECT_FALSE(window->Busy());
    }
    // Exactly one confirmation is expected per erase, with none asked anywhere else.
    EXPECT_EQ(confirmations, static_cast<int>(std::size(cases)));
}

TEST_F(SecureEraseEndToEnd, DrivesThatMustNotBeErasedStayAsTheyWere) {
    AddSsd({"SecurityFrozen=1", "Sanitize=0"}, false);              // 0: frozen, nothing offered
    AddSsd({"Flavour=UsbBridgeSsd", "Sanitize=0"}, false);          // 1: behind USB, no sanitize
    AddSsd({}, true);                                               // 2: its volume held open
    AddSsd({}, false);                                              // 3: battery, running job
    // An open file on drive 2's mounted volume keeps the volume in use. It stays open until the
    // end of the test.
    const int held = ::open((mounts[2].mountPoint / "held").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    OpenPage();
    const QString busy = "The drive is used. Wait for a while, then try it again.";
    std::unique_ptr<care::test::MutexHolder> job;

    struct Case {
        const char* name;
        int row;
        int32_t mode;                       // forced, offered or not
        std::function<void()> before;
        std::vector<QString> shown;
        int result;                         // of the task-log entry; -1 none
    };
    // Row 3 serves two cases in order. The job case leaves the job mutex held; the battery case
    // releases it before unplugging mains, so the battery refusal is the only cause left.
    const Case cases[] = {
        {"frozen drive", 0, kEraseNormal, nullptr, {}, -1},
        {"USB bridge asked for a sanitize", 1, kEraseBlock, nullptr, {}, -1},
        {"volume held open", 2, kEraseNormal, nullptr,
         {"Secure Erase failed.\nThe drive is used. \nPlease close launched application and explorer, then try it "
          "again."},
         6005},
        {"a job runs", 3, kEraseNormal,
         [&] { job = std::make_unique<care::test::MutexHolder>(names::kJobMutex); }, {busy}, -1},
        {"on battery", 3, kEraseNormal, [&] { job.reset(), root.UnplugMains(); },
         {"Cannot start while running on battery."}, 2006},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seam.Clear();
        if (c.before) c.before();
        if (job) {
            ASSERT_TRUE(job->held());
        }
        Select(c.row);
        const std::size_t logsBefore = DriveLogs(c.row).size();
        // SelectMode forces the mode even when its radio is disabled. This lets Start be tried
        // with a method the drive does not offer, as in the USB bridge case.
        page->SelectMode(c.mode);
        StartAndWait();
        EXPECT_EQ(seam.shown, c.shown);
        EXPECT_TRUE(MarkIntact(static_cast<std::size_t>(c.row))) << "nothing erased";
        const auto logs = DriveLogs(c.row);
        // A result of -1 expects no new log entry. Otherwise it expects exactly one new entry
        // carrying the expected result.
        if (c.result < 0) {
            EXPECT_EQ(logs.size(), logsBefore) << "no request 19 reached the service";
        } else {
            ASSERT_EQ(logs.size(), logsBefore + 1);
            EXPECT_EQ(logs[0].Result, c.result);
        }
        EXPECT_FALSE(window->Busy());
    }
    // The frozen drive offers nothing; the bridge offers no sanitize.
    Select(0);
    for (int id : {kIdErsNormal, kIdErsEnhanced, kIdErsBlock, kIdErsCrypto}) EXPECT_FALSE(page->Radio(id)->isEnabled());
    EXPECT_FALSE(page->Button(kIdErsStart)->isEnabled());
    Select(1);
    EXPECT_FALSE(page->Radio(kIdErsBlock)->isEnabled());
    EXPECT_FALSE(page->Radio(kIdErsCrypto)->isEnabled());
    ::close(held);
}

}  // namespace
}  // namespace care::desk
