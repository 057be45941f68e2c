/*
 * Runs the hidden tray window on a 300 ms timer plus background check threads. Each tick reloads
 * the settings, starts the daily check when it is allowed and due, opens health warnings for the
 * drives the last check returned and polls the job status to animate the icon. A check runs on a
 * detached thread that reaches the window only through the shared CheckLink. Its result is queued
 * back to TakeChecks on the window's thread, which stores the drives and, for a daily check, opens
 * the update notices. The destructor clears the link's owner under its mutex, so a thread that
 * finishes late posts nothing.
 */
#include "notifier/tray_dlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QMenu>

#include <atomic>
#include <mutex>
#include <thread>

#include "common/app_settings.h"
#include "common/process_helpers.h"
#include "desk/shell/app_settings_record.h"
#include "notifier/tray_instance.h"
#include "notifier/tray_tip.h"

namespace care::notifier {

namespace {

QIcon IconFromSetting(const std::string& key) {
    const QString path = QString::fromStdString(GetAppIniFilePath(key).string());
    const QPixmap pixmap(path);
    // A missing or unreadable file gives a null icon, and callers then leave the tray icon as it
    // was.
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

bool CancelAllowed(int32_t state) {
    // Cancel is offered in every job state except idle and the two over-provisioning states.
    return state != host::kJobIdle && state != host::kJobOverProvRelease && state != host::kJobOverProvAllocate;
}

// Counts the detached check threads of all windows in the process: raised before a thread starts
// and lowered after it has posted its result.
std::atomic<int> gChecksInFlight{0};

// The previous state before the service first answered: no state of a job,
// so the first answer always sets the tip and icon.
constexpr int32_t kNoAnswerYet = 9;

}  // namespace

int CTrayDlg::ChecksInFlight() { return gChecksInFlight.load(); }

// The way back from a check's thread to the window, cut when the window
// goes; the thread owns everything else it uses.
struct CTrayDlg::CheckLink {
    std::mutex mutex;
    CTrayDlg* owner = nullptr;
};

CTrayDlg::CTrayDlg(TrayOptions options)
    : options_(std::move(options)),
      link_(std::make_shared<CheckLink>()),
      trayAppName_(QString::fromStdString(GetAppIniString("TrayAppName"))),
      lastCheck_(options_.clock() - (kCheckInterval - kFirstCheckDelay)) {
    link_->owner = this;
    previous_.state = kNoAnswerYet;
    setWindowTitle(trayAppName_);
    AddFirewallException();
    if (options_.takeInstanceLock) {
        // The lock under TrayAppMutex is how the removal mode finds this window.
        instanceLock_ = desk::InstanceLock::Acquire(QString::fromStdString(GetAppIniString("TrayAppMutex")), nullptr);
        // Without the lock no close request is connected, and RunTrayWindow then drops the window.
        if (instanceLock_) connect(instanceLock_.get(), &desk::InstanceLock::CloseRequested, this, &QWidget::close);
    }
    normalIcon_ = IconFromSetting("TrayIconFileName");
    // The frame icons come from the keys AmimateFileName_0 to AmimateFileName_7, spelled as they
    // stand.
    for (int i = 0; i < kAnimationFrames; ++i) frames_[i] = IconFromSetting("AmimateFileName_" + std::to_string(i));

    menu_ = new QMenu(this);
    cancelAction_ = menu_->addAction(tr("&Cancel Task"), this, &CTrayDlg::OnCancelTask);
    openAction_ = menu_->addAction(tr("&Open"), this, &CTrayDlg::OnOpen);
    // The entries' states are set on aboutToShow as well as in PopupMenu, so the right-click menu
    // is current too.
    connect(menu_, &QMenu::aboutToShow, this, &CTrayDlg::UpdateMenuStates);
    icon_.setContextMenu(menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The left button opens the same menu as the right one.
        if (reason == QSystemTrayIcon::Trigger) PopupMenu()->popup(QCursor::pos());
    });
    if (!normalIcon_.isNull()) icon_.setIcon(normalIcon_);
    icon_.show();

    // A drive refresh at start with no program check: TakeChecks opens no notices for it, but it
    // fills drives_ for the health warnings.
    StartChecks(false);
    timer_.setInterval(kTrayTickMs);
    connect(&timer_, &QTimer::timeout, this, &CTrayDlg::OnTimer);
    timer_.start();
}

CTrayDlg::~CTrayDlg() {
    {
        // Clearing the owner under the mutex means a thread finishing later finds null and posts
        // nothing; a call already queued is dropped by Qt together with the window it targets.
        std::lock_guard lock(link_->mutex);
        link_->owner = nullptr;
    }
    icon_.hide();
}

void CTrayDlg::closeEvent(QCloseEvent* event) {
    timer_.stop();
    icon_.hide();
    // Releasing the lock here lets the removal mode see it free while the process is still
    // shutting down.
    instanceLock_.reset();
    event->accept();
    emit Closed();
}

void CTrayDlg::OnTimer() {
    // A notice or the menu may run a nested loop inside a step; the timer
    // keeps firing there, and such a tick is skipped.
    if (inTick_) return;
    inTick_ = true;
    // The settings are read afresh on every tick, so a change to FWUpdate counts from the next
    // tick.
    desk::AppSettings settings;
    const std::string language = options_.strings.Get(desk::kLanguageTagId);
    desk::InitAppSettings(settings, language);
    desk::LoadAppSettings(settings, language);
    // lastCheck_ is set when a check starts, so the 24 h run from start to start; when FWUpdate is
    // off at the due time, the check starts on the first tick after it is turned on.
    if (settings.FWUpdate != 0 && !checkRunning_ && options_.clock() >= lastCheck_ + kCheckInterval) {
        lastCheck_ = options_.clock();
        StartChecks(true);
    }
    ShowHealthWarnings();
    PollJobStatus();
    inTick_ = false;
}

void CTrayDlg::StartChecks(bool daily) {
    CheckRequest request;
    request.firmwareListUrl = options_.firmwareListUrl;
    request.programCheck = daily;
    request.programListUrl = options_.programListUrl;
    request.current = options_.version;
    // Set for the start-up refresh as well, so the first daily check also waits for that refresh
    // to finish.
    checkRunning_ = true;
    if (daily) ++checksStarted_;
    // The drive source is created here on the window's thread and then moved into the check's
    // thread, which alone uses it.
    std::unique_ptr<desk::DriveSource> drives =
        options_.driveSource ? options_.driveSource() : std::make_unique<TrayDriveSource>();
    ++gChecksInFlight;
    // The request is copied and the client and link are shared, so the thread never depends on the
    // window's lifetime.
    std::thread([request, http = options_.http, link = link_, daily, drives = std::move(drives)] {
        CheckOutcome outcome = RunUpdateChecks(request, *http, *drives);
        {
            std::lock_guard lock(link->mutex);
            // The mutex stays held while posting, so the destructor cannot clear the owner between
            // this test and the queued call.
            if (link->owner)
                QMetaObject::invokeMethod(
                    link->owner,
                    [owner = link->owner, outcome = std::move(outcome), daily] { owner->TakeChecks(outcome, daily); },
                    Qt::QueuedConnection);
        }
        --gChecksInFlight;
    }).detach();
}

void CTrayDlg::TakeChecks(const CheckOutcome& outcome, bool daily) {
    checkRunning_ = false;
    // Each check's drive list replaces the previous one whole.
    drives_ = outcome.drives;
    if (daily) {
        // The program notice opens first, so the firmware notices opened below take its height as
        // their offset and sit above it.
        ShowProgramNotice(outcome);
        for (auto& drive : drives_) {
            if (!drive.firmwareUpdate) continue;
            // The flag is cleared in the stored copy, so this list asks for each drive's notice
            // only once.
            drive.firmwareUpdate = 0;
            ShowFirmwareNotice(drive);
        }
    }
    emit ChecksDone();
}

void CTrayDlg::ShowHealthWarnings() {
    for (const auto& drive : drives_) {
        const _DRIVE_INFO& info = drive.reply.info;
        // Only drives whose health was read and is at least 101 get a warning; for example, a
        // health of 100 is skipped.
        if (!(info.flags & kDriveHealthRead) || info.health < kHealthCaution) continue;
        // Disk numbers outside 0 to kMaxDisks - 1 are skipped, and because warned_ is never reset,
        // a closed warning does not come back in this run.
        if (info.diskNumber < 0 || info.diskNumber >= desk::kMaxDisks || warned_[info.diskNumber]) continue;
        warned_[info.diskNumber] = true;
        warnings_[info.diskNumber] = new CDrvMsgDlg(this, drive, options_.strings, trayAppName_);
    }
}

void CTrayDlg::PollJobStatus() {
    host::_TRIM_STATUS status{};
    // A failed poll changes nothing: icon, tip and the last status stay.
    if (options_.jobs->GetStatus(status) % 100 != 0) return;
    if (status.state == host::kJobIdle) {
        // When idle, the tip and normal icon are set only on the change into idle; the first
        // answer always counts as one because the previous state starts at 9.
        if (previous_.state != host::kJobIdle) {
            icon_.setToolTip(*TrayTipFor(status, options_.strings, trayAppName_));
            if (!normalIcon_.isNull()) icon_.setIcon(normalIcon_);
        }
    } else {
        // The frame advances on each busy tick: 8 frames at 300 ms make one 2.4 s cycle.
        frameIndex_ = (frameIndex_ + 1) % kAnimationFrames;
        // When TrayTipFor gives no tip, the previous tip stays.
        if (const auto tip = TrayTipFor(status, options_.strings, trayAppName_)) icon_.setToolTip(*tip);
        if (!frames_[frameIndex_].isNull()) icon_.setIcon(frames_[frameIndex_]);
    }
    previous_ = status;
}

void CTrayDlg::UpdateMenuStates() {
    cancelAction_->setEnabled(CancelAllowed(previous_.state));
    // Open is enabled when caredesk is not running, or is running and answers; it is disabled in a
    // remote session or when the holder of the lock gives no answer. With false, the test only
    // asks and brings nothing forward.
    const int desk = TestInstance(QString::fromStdString(GetAppIniString("AppMutex")), false);
    openAction_->setEnabled(desk == kInstanceFree || desk == kInstanceWithWindow);
}

QMenu* CTrayDlg::PopupMenu() {
    UpdateMenuStates();
    return menu_;
}

void CTrayDlg::OnCancelTask() { options_.jobs->Cancel(); }

void CTrayDlg::OnOpen() {
    // A running caredesk that answers is brought forward; otherwise a new one is started, even
    // when the lock is held.
    if (!ActivateExistingInstance(QString::fromStdString(GetAppIniString("AppMutex")), true)) StartDesk();
}

void CTrayDlg::OnSuspend() {
    host::_TRIM_STATUS status{};
    // Only a successful poll showing a job that is not idle leads to a cancel, and unlike the menu
    // this includes the over-provisioning states.
    if (options_.jobs->GetStatus(status) % 100 == 0 && status.state != host::kJobIdle) options_.jobs->Cancel();
}

int CTrayDlg::ProgramVersionOffset() const {
    // The program notice's frame height plus the 10 px margin, or 0 when none is open; for
    // example, a height of 150 gives 160.
    return programNotice_ ? programNotice_->frameGeometry().height() + kNoticeMargin : 0;
}

void CTrayDlg::ShowProgramNotice(const CheckOutcome& outcome) {
    programUrl_ = outcome.programUrl;
    // The address is stored on every daily check, but only one program notice is open at a time,
    // and a newer result found while it is open opens no second notice.
    if (!outcome.programNewer || programNotice_) return;
    int offset = 0;
    // All firmware notices are placed at the same offset, so the height of the first one found is
    // the one that counts.
    for (const auto& notice : firmwareNotices_)
        if (notice) {
            offset = notice->frameGeometry().height() + kNoticeMargin;
            break;
        }
    programNotice_ = new CUpdateMsgDlg(this, options_.version, outcome.latest, offset, options_.strings, trayAppName_,
                                       QString::fromStdString(GetAppIniString("AppName")));
}

void CTrayDlg::ShowFirmwareNotice(const desk::_DRIVE_INFO_EX& drive) {
    const int disk = drive.reply.info.diskNumber;
    // Each disk has one firmware notice while it is open; the QPointer turns null once the notice
    // closes and deletes itself, so a later daily check can open it again.
    if (disk < 0 || disk >= desk::kMaxDisks || firmwareNotices_[disk]) return;
    firmwareNotices_[disk] = new CFWUpdateDlg(this, drive, ProgramVersionOffset(), options_.strings, trayAppName_);
}

}  // namespace care::notifier
