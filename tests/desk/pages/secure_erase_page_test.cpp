// The Secure Erase page on a page host without a window, with its service
// requests and its clock replaced: which methods each drive offers, the
// one-second tick over an injected clock, the end told once, the busy
// probe, the drive pinned across the confirmation, and the hidden unlock.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QTreeWidget>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "common/app_settings.h"
#include "common/erase_password.h"
#include "common/object_names.h"
#include "desk/controls/image_button.h"
#include "desk/pages/erase_msg_dlg.h"
#include "desk/pages/scripted_host.h"
#include "desk/pages/secure_erase_usb_dlg.h"
#include "desk/shell/keep_awake_inhibitor.h"
#include "support/care_root.h"
#include "support/mutex_holder.h"

// Texts in failure messages as text.
namespace care::desk {
namespace {

// The word 59 value given to drives whose cases expect block and crypto erase to be offered.
constexpr uint16_t kSanitizeAll = 0x1000 | 0x2000 | 0x8000;

// The defaults describe a healthy drive with no volumes. It offers normal and enhanced erase, with
// times of 4 and 6 minutes taken from words 89 and 90.
struct DriveSpec {
    uint16_t word128 = 0x0021;   // security and enhanced erase supported
    uint16_t word59 = 0;
    uint32_t flags = 0;
    uint16_t word89 = 0x0002, word90 = 0x0003;
    int32_t health = 0;
    const char* serial = "SER0";
    int volumes = 0;
};

// Stores identify word `index` as two bytes, low byte first, at byte index * 2. Word 128, for
// example, lands in bytes 256 and 257.
void PutWord(_DRIVE_INFO& d, int index, uint16_t value) {
    d.identify[index * 2] = static_cast<uint8_t>(value);
    d.identify[index * 2 + 1] = static_cast<uint8_t>(value >> 8);
}

// Every element is listed and marked as able to secure erase, and the spec's flags are added on
// top. The disk number is the element's position in host.drives.
_DRIVE_INFO_EX Element(int disk, const DriveSpec& s) {
    _DRIVE_INFO_EX e{};
    _DRIVE_INFO& d = e.reply.info;
    d.diskNumber = disk;
    d.listIndex = 1;
    d.flags = kDriveListed | kDriveCanSecureErase | s.flags;
    d.health = s.health;
    d.bytesPerSector = 512;
    d.sectorCount = 1 << 20;
    std::strncpy(d.model, "Test SSD", sizeof d.model - 1);
    std::strncpy(d.serial, s.serial, sizeof d.serial - 1);
    PutWord(d, 128, s.word128);
    PutWord(d, 59, s.word59);
    PutWord(d, 89, s.word89);
    PutWord(d, 90, s.word90);
    e.reply.volumeCount = s.volumes;
    // Volume i gets letterIndex 2 + 3i. Two volumes therefore give 2 and 5, and an erase mask of
    // (1 << 2) | (1 << 5) = 36.
    for (int i = 0; i < s.volumes; ++i) e.reply.volumes[i].letterIndex = 2 + 3 * i;   // C:, F:, ...
    return e;
}

class SecureErasePage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    // Call Open first in each test. It fills host.drives, builds the page, and swaps every service
    // call and the clock for a fixture member.
    void Open(std::vector<DriveSpec> specs) {
        for (std::size_t i = 0; i < specs.size(); ++i) host.drives.push_back(Element(static_cast<int>(i), specs[i]));
        page = std::make_unique<CSecureEraseUSBDlg>(host, nullptr);
        // No desktop services of the machine: buses that are never connected.
        page->inhibitor = std::make_unique<KeepAwakeInhibitor>(QDBusConnection(QStringLiteral("no-system")),
                                                               QDBusConnection(QStringLiteral("no-session")), "test");
        // The page's clock reads `now`, so elapsed time changes only when a test sets it.
        page->tickCount = [this] { return now; };
        // Records the confirmation's question, runs onConfirm while the dialog would be open, then
        // returns confirmAnswer.
        page->execDialog = [this](QDialog& d) {
            confirmations.push_back(dynamic_cast<CEraseMsgDlg&>(d).Question());
            if (onConfirm) onConfirm();
            return confirmAnswer;
        };
        // Copies the host's element for the disk. With driveChanged set, the serial becomes OTHER,
        // and the tests expect the page to report that the drive has changed.
        page->readDrive = [this](int disk, _DRIVE_INFO_REPLY& reply) {
            reply = host.drives.at(disk).reply;
            if (driveChanged) std::strncpy(reply.info.serial, "OTHER", sizeof reply.info.serial);
            return 0;
        };
        // Records each start request and returns startAnswer. With 2000 the tests go on to poll
        // for the end; with 2006 the start is refused at once.
        page->eraseStart = [this](int disk, int mask, int mode, int timeout) {
            starts.push_back({disk, mask, mode, timeout});
            return startAnswer;
        };
        // While serviceRunning is 1, it reports the erase running and returns 0. Once it is 0, it
        // returns finalResult.
        page->eraseResult = [this](int* running) {
            ++polls;
            *running = serviceRunning;
            return serviceRunning ? 0 : finalResult.load();
        };
    }

    void Select(int row) { page->List()->setCurrentItem(page->List()->topLevelItem(row)); }
    void PressStart() { page->Button(kIdErsStart)->click(); }
    // The posted end of the erase.
    void DeliverEnd() { test::ProcessEventsUntil([&] { return !page->Running(); }); }
    // Lists the method radios that are enabled, in a fixed order, so cases compare them as one
    // vector.
    std::vector<int> EnabledRadios() const {
        std::vector<int> out;
        for (int id : {kIdErsNormal, kIdErsEnhanced, kIdErsBlock, kIdErsCrypto})
            if (page->Radio(id)->isEnabled()) out.push_back(id);
        return out;
    }

    struct Start {
        int disk, mask, mode, timeout;
        bool operator==(const Start&) const = default;
    };

    test::ScriptedHost scripted;
    test::FakePageHost& host = scripted.host;
    std::unique_ptr<CSecureEraseUSBDlg> page;
    uint32_t now = 5000;
    int confirmAnswer = IDOK;
    std::function<void()> onConfirm;
    std::vector<QString> confirmations;
    bool driveChanged = false;
    // 2000 is the answer that lets the erase run; RefusedAndFailedErasesShowTheMappedResultOnce
    // checks this.
    int startAnswer = 2000;
    // Read by the page's poll on its worker thread.
    std::atomic<int> serviceRunning = 1;
    std::atomic<int> finalResult = 0;
    // Counts the page's result polls, so a test can show that an idle page does not poll.
    std::atomic<int> polls = 0;
    std::vector<Start> starts;
};

TEST_F(SecureErasePage, MethodsAndTimeTextsFollowTheSelectedDrive) {
    struct Case {
        const char* name;
        DriveSpec drive;
        std::vector<int> enabled;
        int checked;
        const char* normalTime;
        const char* enhancedTime;
        bool start;
    };
    // The time texts follow words 89 and 90. Values 2 and 3 give 4 and 6 minutes. 0x80FF shows ≤8
    // h 30 min, while 0x00FF shows >8 h 28 min (Unknown).
    const Case cases[] = {
        {"security with enhanced erase, 4 and 6 minutes", {.word128 = 0x0021}, {kIdErsNormal, kIdErsEnhanced},
         kIdErsNormal, "Estimated required time: \u22640 h 4 min", "Estimated required time: \u22640 h 6 min", true},
        {"frozen with sanitize: block is chosen", {.word128 = 0x0029, .word59 = kSanitizeAll}, {kIdErsBlock, kIdErsCrypto},
         kIdErsBlock, "", "", true},
        {"behind USB: no sanitize", {.word128 = 0x0001, .word59 = kSanitizeAll, .flags = kDriveBehindUsb},
         {kIdErsNormal}, kIdErsNormal, "Estimated required time: \u22640 h 4 min", "", true},
        {"extended time field and unknown time", {.word128 = 0x0021, .word89 = 0x80FF, .word90 = 0x00FF},
         {kIdErsNormal, kIdErsEnhanced}, kIdErsNormal, "Estimated required time: \u22648 h 30 min",
         "Estimated required time: >8 h 28 min (Unknown)", true},
        {"failing drive", {.word128 = 0x0021, .word59 = kSanitizeAll, .health = 256}, {}, kIdErsNormal, "", "", false},
        {"locked drive", {.word128 = 0x0025, .word59 = kSanitizeAll}, {}, kIdErsNormal, "", "", false},
    };
    std::vector<DriveSpec> specs;
    for (const Case& c : cases) specs.push_back(c.drive);
    // One drive per case, so row i is case i.
    Open(specs);
    EXPECT_TRUE(EnabledRadios().empty()) << "no row selected";
    EXPECT_FALSE(page->Button(kIdErsStart)->isEnabled());
    PressStart();
    EXPECT_TRUE(confirmations.empty()) << "Start without a row does nothing";
    EXPECT_FALSE(page->Button(kIdErsScheduler)->isEnabled());

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Resetting to normal before each row makes the checked radio depend only on that row's
        // rules, not on the previous case.
        page->SelectMode(kEraseNormal);
        Select(static_cast<int>(i));
        EXPECT_EQ(EnabledRadios(), c.enabled);
        EXPECT_TRUE(page->Radio(c.checked)->isChecked());
        EXPECT_EQ(page->Label(kIdErsNormalTime)->text(), QString::fromUtf8(c.normalTime));
        EXPECT_EQ(page->Label(kIdErsEnhancedTime)->text(), QString::fromUtf8(c.enhancedTime));
        EXPECT_EQ(page->Button(kIdErsStart)->isEnabled(), c.start);
    }

    // An enhanced choice on a drive without it falls back to normal.
    Select(0);
    // Enhanced is chosen on drive 0. Drive 2, behind USB, offers only normal, so selecting it must
    // fall back to normal.
    page->SelectMode(kEraseEnhanced);
    Select(2);
    EXPECT_TRUE(page->Radio(kIdErsNormal)->isChecked());
}

TEST_F(SecureErasePage, TickShowsEstimatedProgressUntilTheServiceEndsTheErase) {
    struct Case {
        const char* name;
        DriveSpec drive;
        int radio;
        int mode;
        uint32_t estimate;
        std::vector<std::pair<uint32_t, std::pair<int, const char*>>> ticks;   // elapsed ms -> percent, remaining
    };
    // Elapsed time counts in whole seconds, so 999 ms moves nothing. With a 240 s estimate, 120000
    // ms shows 50% and 0:02:00. For 3840 s, one second leaves 3839 s, shown as 1:03:59.
    const Case cases[] = {
        {"normal, 4 minutes",
         {.word89 = 2, .volumes = 2},
         kIdErsNormal, 1, 240,
         {{0, {0, "0:04:00"}}, {999, {0, "0:04:00"}}, {120000, {50, "0:02:00"}}, {240000, {100, "0:00:00"}},
          {500000, {100, "0:00:00"}}}},
        {"enhanced, extended field: over an hour", {.word90 = 0x8020}, kIdErsEnhanced, 2, 3840,
         {{1000, {1, "1:03:59"}}}},
        {"normal with no time: estimate 0", {.word89 = 0}, kIdErsNormal, 1, 0,
         {{0, {0, "0:00:00"}}, {1000, {100, "0:00:00"}}, {9000, {100, "0:00:00"}}}},
        {"block erase: two minutes", {.word128 = 0x0029, .word59 = kSanitizeAll}, kIdErsBlock, 4, 120,
         {{60000, {50, "0:01:00"}}}},
    };
    std::vector<DriveSpec> specs;
    for (const Case& c : cases) specs.push_back(c.drive);
    Open(specs);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        scripted.seam.Clear();
        starts.clear();
        // Each case starts with the service reporting a running erase, so ticks only show
        // progress.
        serviceRunning = 1;
        Select(static_cast<int>(i));
        page->SelectMode(c.mode);
        const uint32_t started = now;
        PressStart();
        ASSERT_EQ(confirmations.back(), "Do you want to run the Secure Erase?");
        ASSERT_TRUE(page->Running());
        ASSERT_TRUE(page->TimerActive());
        // Only the first case has volumes, giving bits 2 and 5, a mask of 36.
        const int mask = c.drive.volumes ? (1 << 2) | (1 << 5) : 0;
        // The timeout is the estimate plus 300 s. For example, the 240 s case expects 540 and the
        // 3840 s case expects 4140.
        EXPECT_EQ(starts, std::vector<Start>({{static_cast<int>(i), mask, c.mode, static_cast<int>(c.estimate) + 300}}));
        EXPECT_EQ(page->Label(kIdErsStatus)->text(), "Now erasing...");
        EXPECT_FALSE(page->List()->isEnabled());
        EXPECT_FALSE(page->Button(kIdErsStart)->isEnabled());
        for (const auto& [elapsed, shown] : c.ticks) {
            // The clock is set by hand and the tick called directly, so each step sees an exact
            // elapsed time.
            now = started + elapsed;
            page->OnTimer();
            EXPECT_EQ(page->Progress()->value(), shown.first) << elapsed;
            EXPECT_EQ(page->Label(kIdErsRemaining)->text(), shown.second) << elapsed;
        }
        EXPECT_TRUE(scripted.seam.shown.empty()) << "still running";

        // The next poll sees the service stopped and returns finalResult, which is 0 here.
        serviceRunning = 0;
        // When the end is shown the timer is stopped already, and a tick
        // inside the box does nothing: the end is told once.
        scripted.seam.onShow = [&](const QString&) {
            EXPECT_FALSE(page->TimerActive()) << "stopped before the end is shown";
            page->OnTimer();
        };
        // This tick's poll finds the erase ended. DeliverEnd then waits for the end the page posts
        // to itself.
        page->OnTimer();
        DeliverEnd();
        scripted.seam.onShow = nullptr;
        EXPECT_EQ(scripted.seam.shown, std::vector<QString>{"Secure Erase completed successfully."});
        EXPECT_EQ(scripted.seam.icons, std::vector<MessageIcon>{MessageIcon::Information});
        EXPECT_TRUE(page->List()->isEnabled());
        EXPECT_TRUE(page->Label(kIdErsStatus)->text().isEmpty());
        EXPECT_EQ(page->Progress()->value(), 0);
        // Waits for the end poll to finish, so the tick below can prove that no new poll starts.
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return !page->EndPoll().Busy(); }));
        const int pollsAtEnd = polls;
        page->OnTimer();
        EXPECT_EQ(polls, pollsAtEnd) << "an idle page does not poll";
        EXPECT_EQ(scripted.seam.shown.size(), 1u);
    }
}

TEST_F(SecureErasePage, RefusedAndFailedErasesShowTheMappedResultOnce) {
    struct Case {
        const char* name;
        int startAnswer;
        int finalResult;   // when the start is accepted
        const char* text;
        MessageIcon icon;
    };
    const Case cases[] = {
        {"on battery", 2006, 0, "Cannot start while running on battery.", MessageIcon::Error},
        {"volume in use", 2000, 6005,
         "Secure Erase failed.\nThe drive is used. \nPlease close launched application and explorer, then try it again.",
         MessageIcon::Error},
    };
    Open({{}});
    Select(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted.seam.Clear();
        startAnswer = c.startAnswer;
        finalResult = c.finalResult;
        serviceRunning = 0;
        PressStart();
        // Only an accepted start needs a tick, so the poll can read finalResult 6005. A refused
        // start ends without any tick.
        if (c.startAnswer == 2000) page->OnTimer();
        DeliverEnd();
        EXPECT_FALSE(page->TimerActive());
        ASSERT_EQ(scripted.seam.shown.size(), 1u);
        EXPECT_EQ(scripted.seam.shown[0], QString::fromUtf8(c.text));
        EXPECT_EQ(scripted.seam.icons[0], c.icon);
        // LastResult holds the final result for an accepted start, and the start's own answer
        // otherwise: 6005 and 2006 here.
        EXPECT_EQ(page->LastResult(), c.startAnswer == 2000 ? c.finalResult : c.startAnswer);
        EXPECT_TRUE(page->Button(kIdErsStart)->isEnabled()) << "idle again";
    }
}

TEST_F(SecureErasePage, NothingIsSentUnlessTheConfirmedDriveIsFreeAndUnchanged) {
    care::test::CareRoot root;
    Open({{}});
    Select(0);
    const QString busy = "The drive is used. Wait for a while, then try it again.";
    const QString changed = "The selected drive has changed. Select the drive again, then try it again.";
    std::unique_ptr<care::test::MutexHolder> job;

    struct Case {
        const char* name;
        std::function<void()> before;   // before Start
        std::function<void()> during;   // inside the confirmation
        int answer;
        std::vector<QString> shown;
        std::size_t confirmations;
    };
    // A job held before Start is refused with no confirmation. A job taken during the confirmation
    // is refused after one confirmation, so the page checks again after the answer.
    const Case cases[] = {
        {"a job runs", [&] { job = std::make_unique<care::test::MutexHolder>(names::kJobMutex); }, nullptr, IDOK, {busy}, 0},
        {"a job starts while the user confirms", nullptr,
         [&] { job = std::make_unique<care::test::MutexHolder>(names::kJobMutex); }, IDOK, {busy}, 1},
        {"an erase runs", [&] { job = std::make_unique<care::test::MutexHolder>(names::kDestructiveWorkMutex); },
         nullptr, IDOK, {busy}, 0},
        {"the user answers No", nullptr, nullptr, IDCANCEL, {}, 1},
        {"another drive took the disk number", nullptr, [&] { driveChanged = true; }, IDOK, {changed}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted.seam.Clear();
        confirmations.clear();
        driveChanged = false;
        confirmAnswer = c.answer;
        if (c.before) c.before();
        if (job) {
            ASSERT_TRUE(job->held());
        }
        // onConfirm runs inside execDialog, while the confirmation would be on screen.
        onConfirm = [&] {
            if (c.during) c.during();
            if (job) {
                ASSERT_TRUE(job->held());
            }
        };
        PressStart();
        EXPECT_EQ(scripted.seam.shown, c.shown);
        EXPECT_EQ(confirmations.size(), c.confirmations);
        EXPECT_TRUE(starts.empty()) << "nothing reached the service";
        EXPECT_FALSE(page->Running());
        // Releasing the mutex lets the next case start with the drive free.
        job.reset();
    }

    // A method the drive does not offer is refused before anything is asked.
    confirmations.clear();
    // The default drive has word 59 at zero, so block erase is not offered and Start stops before
    // any question.
    page->SelectMode(kEraseBlock);
    PressStart();
    EXPECT_TRUE(confirmations.empty());
    EXPECT_TRUE(starts.empty());
}

// A read of the array may come back with fewer drives (a disk that refused
// is left out) before or while the page's list follows it: the page never
// reaches past the array's end, and erases nothing it did not confirm.
TEST_F(SecureErasePage, AnArrayThatShrinksUnderThePageIsNeverIndexedPastItsEnd) {
    Open({{}, {.serial = "SER1"}});
    Select(1);
    // The array now has one element while the list still shows row 1 selected.
    host.drives.pop_back();   // the list still shows two rows
    PressStart();
    EXPECT_TRUE(confirmations.empty());
    EXPECT_TRUE(starts.empty());
    // After the refresh, the list follows the array and drops the second row.
    emit host.Events().DrivesRefreshed();
    EXPECT_EQ(page->List()->topLevelItemCount(), 1);

    // While an erase of the second drive runs, the array loses that drive.
    host.drives.push_back(Element(1, {.serial = "SER1"}));
    emit host.Events().DrivesRefreshed();
    Select(1);
    serviceRunning = 1;
    PressStart();
    ASSERT_TRUE(page->Running());
    EXPECT_EQ(starts.size(), 1u);
    // The drive under erase is dropped. The ticks and the end must still run with a one-element
    // array.
    host.drives.erase(host.drives.begin() + 1);
    emit host.Events().DrivesRefreshed();
    page->OnTimer();
    serviceRunning = 0;
    finalResult = 0;
    page->OnTimer();
    DeliverEnd();
    EXPECT_FALSE(page->Running());
    EXPECT_EQ(page->List()->topLevelItemCount(), 1);
    // Still one start: nothing more was sent for the lost drive.
    EXPECT_EQ(starts.size(), 1u);
}

TEST_F(SecureErasePage, ColumnWidthsComeFromAndGoToTheSettings) {
    // Only the first two widths are nonzero in this setting.
    host.settings.ersWidth = {101, 102, 0, 0, 0};
    Open({{}});
    EXPECT_EQ(page->List()->columnWidth(0), 101);
    EXPECT_EQ(page->List()->columnWidth(1), 102);
    page->List()->setColumnWidth(1, 150);
    EXPECT_EQ(host.settings.ersWidth[1], 150) << "saved as it changes: the window saves before it deletes its pages";
    EXPECT_EQ(host.settings.ersWidth[0], 101);
}

TEST_F(SecureErasePage, LeftShiftDoubleClickUnlocksALockedDrive) {
    // Rows 0 and 2 are locked (word 128 0x0025), and row 2 is also failing. Row 1 is not locked.
    Open({{.word128 = 0x0025}, {.word128 = 0x0021}, {.word128 = 0x0025, .health = 256}});
    bool shift = true;
    // The Shift state comes from this lambda, set for each case.
    page->leftShiftDown = [&] { return shift; };
    std::vector<std::pair<int, std::string>> unlocks;
    int unlockAnswer = 0;
    // Records the disk and the password bytes, which are taken with the given length rather than
    // up to a terminator.
    page->unlock = [&](int disk, const char* password, int length) {
        unlocks.emplace_back(disk, std::string(password, static_cast<std::size_t>(length)));
        return unlockAnswer;
    };
    // The question names the application from the ini setting AppName, as does the refusal text.
    const QString ask =
        "Do you want to try to unlock?\nIf you select \"Yes\", " + QString::fromStdString(GetAppIniString("AppName")) +
        " will try to unlock automatically.";

    struct Case {
        const char* name;
        int row;
        bool shift;
        int answer;        // to the question
        int unlockAnswer;
        std::vector<QString> shown;
        bool sent;
    };
    const Case cases[] = {
        {"unlocked", 0, true, IDYES, 0, {ask, "This drive was unlocked successfully."}, true},
        {"the drive refuses", 0, true, IDYES, 4,
         {ask, "Could not be unlocked by " + QString::fromStdString(GetAppIniString("AppName")) + "."}, true},
        {"the user answers No", 0, true, IDNO, 0, {ask}, false},
        {"without Shift", 0, false, IDYES, 0, {}, false},
        {"a drive that is not locked", 1, true, IDYES, 0, {}, false},
        {"a failing locked drive can still be unlocked", 2, true, IDYES, 0, {ask, "This drive was unlocked successfully."},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted.seam.Clear();
        unlocks.clear();
        // One scripted answer for the Yes/No question. The result box is not Yes/No, so the seam
        // answers it with IDOK.
        scripted.seam.answers = {c.answer};
        shift = c.shift;
        unlockAnswer = c.unlockAnswer;
        Select(c.row);
        // Called directly instead of through a double click, so Shift and the selected row decide
        // the outcome.
        page->TryUnlockDrive();
        EXPECT_EQ(scripted.seam.shown, c.shown);
        if (c.sent) {
            ASSERT_EQ(unlocks.size(), 1u);
            EXPECT_EQ(unlocks[0].first, c.row);
            EXPECT_EQ(unlocks[0].second, ErasePassword()) << "the service's erase password setting";
            // The 20-byte length shows the whole password was sent, not a prefix.
            EXPECT_EQ(unlocks[0].second.size(), 20u);
        } else {
            EXPECT_TRUE(unlocks.empty());
        }
    }
}

}  // namespace
}  // namespace care::desk
