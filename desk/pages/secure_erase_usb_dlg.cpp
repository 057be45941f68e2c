/*
 * Lists the drives, enables the erase methods the selected drive offers, and on Start runs
 * confirm, busy checks and a fresh re-read of the drive before asking the service to erase with a
 * timeout. A one-second QTimer advances the estimated progress and starts an end poll whose answer
 * comes back to OnEndAnswer. OnEraseEnd then shows the result once and gives the controls back.
 * The running_ and ending_ flags, with startTick_ at 0 meaning not started, gate every tick and
 * answer so that only one end is reported. Service calls, dialogs, the clock and the Shift key all
 * go through std::function members set in the constructor.
 */
#include "desk/pages/secure_erase_usb_dlg.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "common/app_settings.h"
#include "common/erase_password.h"
#include "common/result_codes.h"
#include "desk/controls/drv_list_ctrl.h"
#include "desk/controls/image_button.h"
#include "desk/controls/skin_image.h"
#include "desk/pages/busy_probe.h"
#include "desk/pages/erase_msg_dlg.h"
#include "desk/pages/page_controls.h"
#include "desk/pages/result_dlg.h"
#include "desk/pages/result_messages.h"
#include "desk/shell/drive_array.h"
#include "desk/shell/keep_awake_inhibitor.h"
#include "desk/window/page_host.h"
#include "desk/window/page_table.h"
#include "link/carelink.h"

namespace care::desk {

namespace {

constexpr uint32_t kNowErasing = 906, kEraseDone = 904, kAskUnlock = 3858, kUnlocked = 3850, kNotUnlocked = 3851,
                   kDriveChanged = 3895, kLogTip = 556, kSchedulerTip = 557;
constexpr int kListColumns = 3;
// The timer period; each tick works progress out from elapsed milliseconds, so late or missed
// ticks do not skew it.
constexpr int kTickMs = 1000;
// The erase command may take the drive's own estimate and five minutes more.
constexpr uint32_t kTimeoutMarginSeconds = 300;
// Size of the zero-padded block handed to unlock; a longer password is cut to this many bytes.
constexpr int kAtaPasswordBytes = 32;
// Letter indexes 0 to 25 map to mask bits 0 to 25; any other index is left out of the mask.
constexpr int kLetters = 26;

QString AppName() { return QString::fromStdString(GetAppIniString("AppName")); }

uint32_t SteadyMilliseconds() {
    using namespace std::chrono;
    // Cut to 32 bits it wraps after about 49.7 days, yet OnTimer's unsigned subtraction still
    // yields the right elapsed time across one wrap.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// Hours are not wrapped into days: 90061 seconds gives 25:01:01 (90061/3600 = 25, 1501 % 60 = 1,
// 90061 % 60 = 1).
QString RemainingTimeText(uint32_t seconds) {
    return QString::asprintf("%d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                             static_cast<int>(seconds % 60));
}

CSecureEraseUSBDlg::CSecureEraseUSBDlg(PageHost& host, QWidget* parent)
    : DeskPage(host, parent), list_(new CDrvListCtrl(this)), progress_(new QProgressBar(this)),
      log_(new CImageButton(this)), scheduler_(new CImageButton(this)), start_(new CImageButton(this)),
      endPoll_([this]() -> WorkerPoll::Answer {
          int running = 0;
          // Only the code and the running flag are captured; the returned closure is what later
          // reaches OnEndAnswer on the page.
          const int code = eraseResult(&running);
          return [this, code, running](uint64_t) { OnEndAnswer(code, running); };
      }) {
    auto label = [this, &host](const QString& text, int id, QRect rect, bool title = false) {
        return AddPageLabel(host, this, text, id, rect, title);
    };
    title_ = label(QStringLiteral("The Secure Erase feature enables deleting all data on the drive. "), kIdErsTitle,
                   {44, 10, 488, 40}, true);
    listLabel_ = label(QStringLiteral("Select a &Drive :"), 1054, {44, 66, 200, 17});
    listLabel_->setBuddy(list_);
    caption_ = label(QStringLiteral("Select a erasing method."), kIdErsMethodCaption, {44, 198, 488, 16});
    warning_ = label(QStringLiteral("All data on the selected drive is deleted, and it can not be recovered. "
                                    "Connect the drive directly to the computer and keep the computer powered "
                                    "until the erase has ended."),
                     kIdErsWarning, {44, 214, 488, 60});
    status_ = label(QString(), kIdErsStatus, {44, 406, 228, 17});
    remainingLabel_ = label(QStringLiteral("Estimated time remaining:"), kIdErsRemainingLabel, {280, 444, 174, 17});
    remaining_ = label(QString(), kIdErsRemaining, {454, 444, 100, 17});

    struct RadioSpec {
        QRadioButton** radio;
        int id;
        const char* caption;
        int y;
    };
    // Each radio's object name becomes its control id, which Radio() matches to find it again.
    const RadioSpec radios[] = {{&normal_, kIdErsNormal, "&Normal Secure Erase", 280},
                                {&enhanced_, kIdErsEnhanced, "&Enhanced Secure Erase", 312},
                                {&block_, kIdErsBlock, "&Block Erase", 344},
                                {&crypto_, kIdErsCrypto, "&Cryptographic Erase", 376}};
    // Every radio starts disabled until a drive that offers methods is selected.
    for (const RadioSpec& r : radios) {
        *r.radio = new QRadioButton(QString::fromLatin1(r.caption), this);
        (*r.radio)->setObjectName(QString::number(r.id));
        (*r.radio)->setGeometry(60, r.y, 184, 22);
        (*r.radio)->setFont(host.PageFont());
        // The style draws radio captions with its own colours unless told.
        (*r.radio)->setStyleSheet(
            QStringLiteral("QRadioButton { color: %1; } QRadioButton:disabled { color: gray; }")
                .arg(host.TextColour().name()));
        (*r.radio)->setEnabled(false);
    }
    // The estimates beside their radios' captions; the longest ("... >8 h
    // 28 min (Unknown)") takes a second line.
    const auto estimate = [&](int id, const QRadioButton* radio) {
        const QRect r = radio->geometry();
        // The estimate's box starts one pixel right of its radio's geometry, with BesideText
        // sizing it.
        return label(QStringLiteral("( xx:xx )"), id, BesideText(host, r.right() + 1, r));
    };
    normalTime_ = estimate(kIdErsNormalTime, normal_);
    enhancedTime_ = estimate(kIdErsEnhancedTime, enhanced_);

    // Rows of locked drives tell in their tip why the drive needs care.
    list_->SetDrives(&host.Drives(), &host.Services().strings);
    list_->setObjectName(QString::number(kIdErsList));
    list_->setGeometry(44, 86, 488, 98);
    list_->setFont(host.PageFont());
    progress_->setObjectName(QString::number(kIdErsProgress));
    progress_->setAccessibleName(QStringLiteral("Erase progress"));
    progress_->setGeometry(44, 424, 488, 12);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->hide();

    const PageButton buttons[] = {
        {log_, kIdErsLog, "ImgLogBtnFileName", {44, 465, 32, 26}, ""},
        {scheduler_, kIdErsScheduler, "ImgSdlBtnFileName", {76, 465, 33, 26}, ""},
        {start_, kIdErsStart, "ImgStartBtnFileName", {461, 465, 74, 26}, "&Start"},
    };
    PlacePageButtons(host, buttons);
    scheduler_->setEnabled(false);   // erases are never scheduled
    log_->setToolTip(host.Text(kLogTip));
    scheduler_->setToolTip(host.Text(kSchedulerTip));
    connect(log_, &QAbstractButton::clicked, this, &CSecureEraseUSBDlg::OnLog);
    connect(start_, &QAbstractButton::clicked, this, &CSecureEraseUSBDlg::OnStart);

    // Each default wraps a service request directly; the lambdas turn references into the pointer
    // forms the service takes.
    execDialog = [](QDialog& d) { return d.exec(); };
    eraseStart = [](int disk, int mask, int mode, int timeout) { return SSDSVCEraseUnit(disk, mask, mode, timeout); };
    eraseResult = [](int* running) { return SSDSVCEraseUnitResult(running); };
    unlock = [](int disk, const char* password, int length) { return SSDSVCUnlockPassword(disk, password, length); };
    readDrive = [](int disk, _DRIVE_INFO_REPLY& reply) { return SSDSVCGetDriveInfo(disk, &reply); };
    // A steady clock, so changing the wall clock during an erase does not move the progress.
    tickCount = SteadyMilliseconds;
    // Qt tells Shift, not which of the two keys is down.
    leftShiftDown = [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); };

    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &CSecureEraseUSBDlg::OnTimer);

    host.SetupDriveListColumns(*list_, kListColumns);
    FillList();
    // The host can refill this list as well; its callback reruns OnDriveItemChanged so the radios
    // follow the new rows.
    host.RegisterDriveList(kPageSecureErase, list_, &images_, kListSecureErase, [this] { OnDriveItemChanged(); });
    connect(&host.Events(), &PageHostEvents::DrivesRefreshed, this, [this] { FillList(); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CSecureEraseUSBDlg::OnDriveItemChanged);
    // A double-click does nothing unless TryUnlockDrive finds Shift down.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { TryUnlockDrive(); });

    const auto& widths = host.Settings().ersWidth;
    // Saved widths are used only when both are nonzero, each masked to its low 16 bits.
    if (widths[0] && widths[1])
        for (int c = 0; c < 2; ++c) list_->setColumnWidth(c, widths[c] & 0xFFFF);
    connect(list_->header(), &QHeaderView::sectionResized, this, [this] { SaveColumnWidths(); });

    // Estimates start empty and Normal checked; UpdateControls then enables only what the selected
    // drive allows.
    normalTime_->clear();
    enhancedTime_->clear();
    normal_->setChecked(true);
    UpdateControls();
}

CSecureEraseUSBDlg::~CSecureEraseUSBDlg() {
    // The host is gone by now (the window deletes its pages last); the
    // column widths reached its settings as they changed.
    timer_.stop();
}

// Returns nullptr for an id that is none of the four radios.
QRadioButton* CSecureEraseUSBDlg::Radio(int id) const {
    for (QRadioButton* r : {normal_, enhanced_, block_, crypto_})
        if (r->objectName() == QString::number(id)) return r;
    return nullptr;
}

QTreeWidget* CSecureEraseUSBDlg::List() const { return list_; }

// Finds a child label whose object name is the id; nullptr when none matches.
QLabel* CSecureEraseUSBDlg::Label(int id) const { return findChild<QLabel*>(QString::number(id)); }

CImageButton* CSecureEraseUSBDlg::Button(int id) const {
    for (CImageButton* b : {log_, scheduler_, start_})
        if (b->objectName() == QString::number(id)) return b;
    return nullptr;
}

// Crypto is the fallthrough when none of the first three is checked, so a mode is always returned.
int32_t CSecureEraseUSBDlg::SelectedMode() const {
    if (normal_->isChecked()) return kEraseNormal;
    if (enhanced_->isChecked()) return kEraseEnhanced;
    if (block_->isChecked()) return kEraseBlock;
    return kEraseCrypto;
}

// Checking one radio unchecks its siblings, since radios with the same parent are auto-exclusive
// in Qt.
void CSecureEraseUSBDlg::SelectMode(int32_t mode) {
    switch (mode) {
        case kEraseEnhanced: enhanced_->setChecked(true); break;
        case kEraseBlock: block_->setChecked(true); break;
        case kEraseCrypto: crypto_->setChecked(true); break;
        default: normal_->setChecked(true); break;
    }
}

// A refill can drop or move the selection, so the method radios are worked out again at once.
void CSecureEraseUSBDlg::FillList() {
    RefillDriveList(Host(), *list_, images_, kListSecureErase);
    OnDriveItemChanged();
}

int CSecureEraseUSBDlg::SelectedRow() const {
    return desk::SelectedRow(*list_);
}

// The list row indexes the host's drive array directly; a negative row or one past the end gives
// nullptr.
const _DRIVE_INFO_EX* CSecureEraseUSBDlg::SelectedDrive() const {
    const int row = SelectedRow();
    const DriveArray& drives = Host().Drives();
    return row >= 0 && row < static_cast<int>(drives.size()) ? &drives[row] : nullptr;
}

void CSecureEraseUSBDlg::OnDriveItemChanged() {
    if (running_) return;   // the controls follow the erase until it ends
    UpdateControls();
    // Runs after UpdateControls, whose blanket enabling of all radios this narrows to the methods
    // the drive offers.
    UpdateMethodButtons(true);
}

// A known time fills the first two %d with hours, then minutes; any other case returns the text
// unchanged. With "about %d h %d min", 1 and 30 give "about 1 h 30 min".
QString CSecureEraseUSBDlg::TimeText(uint16_t word) const {
    const EraseTimeText t = EraseTimeTextOf(word);
    QString text = Host().Text(t.stringId);
    if (t.stringId != kEraseTimeKnown) return text;
    // The format may come from a language file: only its two %d are filled.
    for (int value : {t.hours, t.minutes}) {
        const qsizetype at = text.indexOf(QStringLiteral("%d"));
        // A format with fewer than two %d leaves the remaining values unused.
        if (at < 0) break;
        text.replace(at, 2, QString::number(value));
    }
    return text;
}

// Without apply no widget changes; UpdateControls uses it only to decide whether Start is enabled.
bool CSecureEraseUSBDlg::UpdateMethodButtons(bool apply) {
    const _DRIVE_INFO_EX* d = SelectedDrive();
    if (apply) {
        normalTime_->clear();
        enhancedTime_->clear();
    }
    if (!d || EraseEligibility(d->reply.info, true) == 0) {
        if (apply)
            for (QRadioButton* r : {normal_, enhanced_, block_, crypto_}) r->setEnabled(false);
        return false;
    }
    const EraseMethods m = AvailableEraseMethods(d->reply.info);
    if (apply) {
        // Keeps the reply the radios were set from.
        driveCopy_ = d->reply;
        normalTime_->setEnabled(m.normal);
        enhancedTime_->setEnabled(m.enhanced);
        // Normal uses IDENTIFY word 89 and enhanced word 90, the same words OnStart takes its
        // estimate from.
        if (m.normal) normalTime_->setText(TimeText(IdentifyWord(d->reply.info, 89)));
        if (m.enhanced) enhancedTime_->setText(TimeText(IdentifyWord(d->reply.info, 90)));
        normal_->setEnabled(m.normal);
        enhanced_->setEnabled(m.enhanced);
        block_->setEnabled(m.block);
        crypto_->setEnabled(m.crypto);
        // When the checked method is not offered, ChooseEraseMode picks another and the radios
        // switch to it.
        const int32_t mode = ChooseEraseMode(SelectedMode(), m);
        if (mode != SelectedMode()) SelectMode(mode);
    }
    return m.Any();
}

void CSecureEraseUSBDlg::UpdateControls() {
    progress_->setVisible(running_);
    remaining_->setVisible(running_);
    remainingLabel_->setVisible(running_);
    list_->setEnabled(!running_);
    listLabel_->setEnabled(!running_);
    const _DRIVE_INFO_EX* d = SelectedDrive();
    // Eligibility enables or disables all radios together; UpdateMethodButtons later narrows them
    // one by one.
    const bool eligible = !running_ && d && EraseEligibility(d->reply.info, true) != 0;
    for (QWidget* w : std::initializer_list<QWidget*>{normal_, enhanced_, block_, crypto_, normalTime_, enhancedTime_})
        w->setEnabled(eligible);
    start_->setEnabled(!running_ && UpdateMethodButtons(false));
}

void CSecureEraseUSBDlg::ShowRemaining(uint32_t seconds) { remaining_->setText(RemainingTimeText(seconds)); }

// Cleared first so a failed read leaves no stale record. The read goes by the pinned disk number,
// so a different drive now on that number fails the identity check.
bool CSecureEraseUSBDlg::StillTheSameDrive(const _DRIVE_INFO_EX& pinned, _DRIVE_INFO_REPLY& fresh) {
    fresh = {};
    const int disk = pinned.reply.info.diskNumber;
    return Succeeded(readDrive(disk, fresh)) && SameDriveIdentity(pinned.reply.info, fresh.info);
}

void CSecureEraseUSBDlg::OnStart() {
    if (running_) return;
    // Zeroed so a start refused below leaves no old estimate or result for a tick to use.
    estimate_ = 0;
    startTick_ = 0;
    result_ = 0;
    const _DRIVE_INFO_EX* selected = SelectedDrive();
    if (!selected) return;
    // Pinned now: the list may be refilled while the dialogs are open.
    const _DRIVE_INFO_EX pinned = *selected;
    driveCopy_ = pinned.reply;
    const int32_t mode = SelectedMode();
    // A method the drive does not offer is never sent.
    if (!AvailableEraseMethods(pinned.reply.info).Offers(mode)) return;

    if (RefuseWhenBusy(Host())) return;
    CEraseMsgDlg confirm(Host(), kEraseMsgStartErase, Host().Window());
    if (execDialog(confirm) != IDOK) return;
    // Checked again because other work may have started while the confirmation was open.
    if (RefuseWhenBusy(Host())) return;

    // What is erased is the drive the user confirmed, as it is now.
    _DRIVE_INFO_REPLY fresh{};
    // The method is checked against the fresh record as well, since the drive read now may no
    // longer offer it.
    if (!StillTheSameDrive(pinned, fresh) || !AvailableEraseMethods(fresh.info).Offers(mode)) {
        Host().Services().messages.Show(Host().Window(), Host().Text(kDriveChanged), MessageIcon::Error);
        Host().RefreshDrives();
        return;
    }
    // Normal and enhanced take their estimate from the drive's IDENTIFY word; block and crypto use
    // the fixed kSanitizeEstimateSeconds.
    const uint32_t estimate = mode == kEraseNormal || mode == kEraseEnhanced
                                  ? GetEraseEstimateSeconds(IdentifyWord(fresh.info, mode == kEraseEnhanced ? 90 : 89))
                                  : kSanitizeEstimateSeconds;
    BeginErase(fresh, mode, estimate);
}

void CSecureEraseUSBDlg::BeginErase(const _DRIVE_INFO_REPLY& drive, int32_t mode, uint32_t estimate) {
    driveCopy_ = drive;
    // Set before the service call so list changes during it leave the controls alone.
    running_ = true;
    ending_ = false;
    UpdateControls();
    status_->setText(Host().Text(kNowErasing));
    if (!inhibitor) inhibitor = std::make_unique<KeepAwakeInhibitor>(AppName());
    inhibitor->Hold(Host().Text(kNowErasing));
    Host().EnableMainButtons(false);
    progress_->setValue(0);
    estimate_ = estimate;
    startTick_ = std::max<uint32_t>(tickCount(), 1);   // 0 stands for "not started"
    ShowRemaining(estimate);

    uint32_t mask = 0;
    // The count is clamped to 0..kReplyMaxVolumes so it can never index past volumes. Volumes on
    // letter indexes 2 and 3 give mask 4 | 8 = 12.
    const int count = std::clamp(int32_t{drive.volumeCount}, 0, kReplyMaxVolumes);
    for (int i = 0; i < count; ++i) {
        const int letter = drive.volumes[i].letterIndex;
        if (letter >= 0 && letter < kLetters) mask |= 1u << letter;
    }
    // Worked in 64 bits and capped at INT32_MAX: an estimate of 7200 s sends 7500.
    const int timeout = static_cast<int>(std::min<uint64_t>(uint64_t{estimate} + kTimeoutMarginSeconds, INT32_MAX));
    result_ = eraseStart(drive.info.diskNumber, static_cast<int>(mask), mode, timeout);
    if (Succeeded(result_)) {
        timer_.start();
        return;
    }
    // A refused start sets ending_ so no tick runs, and the end is queued so OnStart returns
    // before the result box opens.
    ending_ = true;
    QMetaObject::invokeMethod(this, &CSecureEraseUSBDlg::OnEraseEnd, Qt::QueuedConnection);
}

void CSecureEraseUSBDlg::OnTimer() {
    // Nothing to do before a start, once the end is decided, or while idle.
    if (!running_ || ending_ || startTick_ == 0) return;
    // Elapsed milliseconds since the start, through unsigned subtraction.
    const EraseProgress p = EraseProgressAt(estimate_, tickCount() - startTick_);
    progress_->setValue(p.percent);
    ShowRemaining(p.remainingSeconds);
    // The service may be held up by a drive: the end is asked off the UI
    // thread and its answer comes back by a queued signal.
    endPoll_.Request();
}

void CSecureEraseUSBDlg::OnEndAnswer(int code, int running) {
    // Answers after the end is decided, or while the service still reports running, are dropped.
    if (!running_ || ending_ || startTick_ == 0 || running != 0) return;
    // Stopped here, before the end is shown: a tick inside the message box
    // finds nothing to do, so the result is told once.
    timer_.stop();
    ending_ = true;
    result_ = code;
    QMetaObject::invokeMethod(this, &CSecureEraseUSBDlg::OnEraseEnd, Qt::QueuedConnection);
}

// Clears startTick_ first, so a tick or poll answer arriving while the message box is open finds
// nothing to do. running_ stays true through the box, so list changes do not re-enable controls
// until it closes.
void CSecureEraseUSBDlg::OnEraseEnd() {
    timer_.stop();
    estimate_ = 0;
    startTick_ = 0;
    if (inhibitor) inhibitor->Release();
    MessageSeam& seam = Host().Services().messages;
    if (Succeeded(result_)) {
        ShowRemaining(0);
        progress_->setValue(100);
        seam.Show(Host().Window(), Host().Text(kEraseDone), MessageIcon::Information);
    } else {
        // The text alone, without the code: the task log keeps the code.
        const ResultMessage m = GetTaskResultMessage(result_);
        seam.Show(Host().Window(), Host().Text(m.stringId), SeverityIcon(m.severity));
    }
    Host().RefreshAfterOperation(1);
    // The progress is reset only after the message, so a success shows 100 while the box is open.
    progress_->setValue(0);
    status_->clear();
    running_ = false;
    ending_ = false;
    UpdateControls();
    Host().EnableMainButtons(true);
    // Narrows the radios to the drive's methods after UpdateControls has enabled them all.
    UpdateMethodButtons(true);
}

void CSecureEraseUSBDlg::TryUnlockDrive() {
    // Acts only when idle, with Shift down, on a drive that passes EraseEligibility with false and
    // is security locked.
    if (running_ || !leftShiftDown()) return;
    const _DRIVE_INFO_EX* selected = SelectedDrive();
    if (!selected || EraseEligibility(selected->reply.info, false) == 0 || !SecurityLocked(selected->reply.info)) return;
    const _DRIVE_INFO_EX pinned = *selected;
    MessageSeam& seam = Host().Services().messages;
    const QString app = AppName();
    // Every %s in the question is replaced with the app name.
    if (seam.Show(Host().Window(), Host().Text(kAskUnlock).replace(QStringLiteral("%s"), app), MessageIcon::Question,
                  MessageButtons::YesNo) != IDYES)
        return;
    _DRIVE_INFO_REPLY fresh{};
    if (!StillTheSameDrive(pinned, fresh)) {
        seam.Show(Host().Window(), Host().Text(kDriveChanged), MessageIcon::Error);
        return;
    }
    // The password the service erases with; it goes only to the service.
    const std::string password = ErasePassword();
    // A 10-byte password goes as length 10, followed by 22 zero bytes.
    std::array<char, kAtaPasswordBytes> block{};
    const int length = static_cast<int>(std::min<std::size_t>(password.size(), block.size()));
    std::memcpy(block.data(), password.data(), static_cast<std::size_t>(length));
    const int rc = unlock(fresh.info.diskNumber, block.data(), length);
    // Zeroed straight after the call so the copy does not stay in the block.
    block.fill(0);
    if (Succeeded(rc)) {
        seam.Show(Host().Window(), Host().Text(kUnlocked), MessageIcon::Information);
        Host().RefreshAfterOperation(3);
    } else {
        seam.Show(Host().Window(), Host().Text(kNotUnlocked).replace(QStringLiteral("%s"), app), MessageIcon::Error);
    }
}

void CSecureEraseUSBDlg::OnLog() {
    // The result log opens through execDialog, filtered to erase entries.
    CResultDlg dlg(Host(), kLogFilterErase, Host().Window());
    execDialog(dlg);
}

// Only the first two columns are stored, the same two the constructor restores.
void CSecureEraseUSBDlg::SaveColumnWidths() {
    auto& widths = Host().Settings().ersWidth;
    for (int c = 0; c < 2; ++c) widths[c] = list_->columnWidth(c);
}

}  // namespace care::desk
