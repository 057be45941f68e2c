#include "desk/window/ssd_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

#include "common/app_settings.h"
#include "common/drive_list.h"
#include "common/process_helpers.h"
#include "common/result_codes.h"
#include "desk/controls/accessible_names.h"
#include "desk/shell/open_help.h"
#include "desk/shell/drive_texts.h"
#include "desk/shell/tab_order.h"
#include "desk/window/focus_keeper.h"
#include "desk/window/identify_csv.h"
#include "desk/window/window_position.h"
#include "platform/system/device_events.h"

namespace care::desk {

namespace {

constexpr uint32_t kExitBusy = 418;
constexpr int kTimerMs = 1000;   // the schedule-change check
constexpr uint32_t kAboutTitle = 512;
constexpr uint32_t kReadFailed = 3891;   // "The drive list could not be read (%s). ..."
constexpr int kRefreshPauseMs = 500;
// The service reads its drives again shortly after a device event; the
// window follows once the events have settled.
constexpr int kDeviceSettleMs = 1500;
constexpr int kPageX = 171, kPageY = 68, kPageWidth = 579, kPageHeight = 512;
constexpr int kFontPixels = 13;
constexpr QRect kStatusPlace{180, 44, 440, 20};   // in the caption band, under the caption buttons

// The function buttons' looks; the page table gives each one's id and caption.
struct FunctionButton {
    QRect place;
    const char* strip;
    const char* altT;   // shown below the current button
    const char* altB;   // shown above it
    uint32_t tip;
};

// In page order 1-7.
constexpr FunctionButton kFunctions[kFunctionCount] = {
    {{1, 68, 170, 77}, "ImgDrvBtnFileName", "ImgDrvBtnBFileName", "ImgDrvBtnBFileName", 550},
    {{1, 145, 170, 72}, "ImgOptBtnFileName", "ImgOptBtnTFileName", "ImgOptBtnBFileName", 551},
    {{1, 217, 170, 72}, "ImgScanBtnFileName", "ImgScanBtnTFileName", "ImgScanBtnBFileName", 552},
    {{1, 289, 170, 72}, "ImgOverProvBtnFileName", "ImgOverProvBtnTFileName", "ImgOverProvBtnBFileName", 553},
    {{1, 361, 170, 72}, "ImgSysOptBtnFileName", "ImgSysOptBtnTFileName", "ImgSysOptBtnBFileName", 554},
    {{1, 433, 170, 72}, "ImgEraseBtnFileName", "ImgEraseBtnTFileName", "ImgEraseBtnBFileName", 555},
    {{1, 505, 170, 75}, "ImgToolBtnFileName", "ImgToolBtnTFileName", "ImgToolBtnTFileName", 558},
};

// The caption buttons, in Tab order; the description tells assistive
// technology what each one does.
struct SmallButton {
    int id;
    const char* caption;
    const char* description;
    QRect place;
    const char* strip;
};
constexpr SmallButton kSmallButtons[] = {
    {kIdInfoMenu, "Information", "Opens the information menu: the About box and the licence agreement",
     {626, 5, 28, 22}, "ImgInfoBtnFileName"},
    {kIdHelpMenu, "Help", "Opens the help menu", {654, 5, 29, 22}, "ImgHelpBtnFileName"},
    {kIdMinimise, "Minimum", "Minimises the window", {687, 5, 28, 22}, "ImgMinBtnFileName"},
    {kIdExit, "Exit", "Ends the program", {715, 5, 29, 22}, "ImgSExitBtnFileName"},
};

// The order in which an operation's refresh refills the pages' lists.
constexpr int kRefillOrder[] = {kPageSecureErase, kPageDriveInfo, kPageOptimize, kPageOverProv, kPageScan};

int SelectedRow(const QTreeWidget& list) {
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        if (list.topLevelItem(i)->isSelected()) return i;
    return -1;
}

}  // namespace

CSSDDlg::CSSDDlg(DeskServices& services, DriveSource& drives, std::shared_ptr<HttpClient> firmwareHttp,
                 WindowParts parts, QWidget* parent)
    : QDialog(parent),
      services_(services),
      source_(drives),
      parts_(std::move(parts)),
      firmware_(std::move(firmwareHttp)),
      reader_(drives) {
    InitAppSettings(settings_, services_.strings.Get(kLanguageTagId));
    const QString icon = SkinPath("IconFileName");
    if (!icon.isEmpty()) appIcon_ = QIcon(icon);
    confirmSecureErase = [this] { return parts_.confirmSecureErasePage(*this, this); };
    InitDialog();
}

CSSDDlg::~CSSDDlg() {
    SaveWindowState();
    // The pages hear of their hiding while their host is still whole: a
    // window destroyed while shown would otherwise hide them from QWidget's
    // destructor, when this object is no longer a page host.
    hide();
    if (deviceNotifier_) deviceNotifier_->setEnabled(false);
    if (ueventFd_ >= 0) ::close(ueventFd_);
    // Operations cut short by the window's end give their wait cursors back.
    for (; operations_ > 0; --operations_) QGuiApplication::restoreOverrideCursor();
}

void CSSDDlg::InitDialog() {
    const QString appName = QString::fromStdString(GetAppIniString("AppName"));
    // Later starts find this window through the instance lock. Without it
    // (another instance took it in between) the window still runs.
    instance_ = InstanceLock::Acquire(QString::fromStdString(GetAppIniString("AppMutex")), this);
    AddFirewallException();
    LoadAppSettings(settings_, services_.strings.Get(kLanguageTagId));
    SaveAppSettings(settings_);   // the registry holds a complete set after a start
    if (!appIcon_.isNull()) setWindowIcon(appIcon_);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    background_ = IniColour("BkGrndCol");
    text_ = IniColour("TextCol");

    MakeButtons();
    pageFont_ = functions_[0]->font();
    pageFont_.setPixelSize(kFontPixels);
    status_ = new QLabel(this);
    status_->setObjectName("status");
    // Heard by its text; what it is comes as the description.
    status_->setAccessibleDescription("Status");
    status_->setGeometry(kStatusPlace);
    QPalette statusColours = status_->palette();
    // The caption band is the dark top of the window's image, lettered in
    // white; the skin's text colour is the pages' (dark on their light image).
    statusColours.setColor(QPalette::WindowText, Qt::white);
    status_->setPalette(statusColours);
    status_->hide();

    connect(&reader_, &DriveArrayReader::Finished, this, &CSSDDlg::OnDrivesRead);
    RefreshDriveList();
    setFixedSize(kWindowWidth, kWindowHeight);
    LoadSkinImage(SkinPath("ImgBlankFileName"), blank_);
    for (int i = 0; i < kPageCount; ++i) {
        pages_[i] = parts_.pages[i](*this, this);
        pages_[i]->setObjectName(kPageTable[i].className);
        pages_[i]->setAccessibleName(kPageTable[i].title);
        NameWidgetsAfterTheirLabels(*pages_[i]);
        pages_[i]->setGeometry(kPageX, kPageY, kPageWidth, kPageHeight);
        pages_[i]->setVisible(i == 0);
        pages_[i]->setEnabled(i == 0);
        // Tab runs through a page in the order it is read, whatever the
        // order its controls were made in.
        OrderTabsByPlace(*pages_[i]);
    }
    // The window's own chain stays as it was made: the column of functions,
    // the caption buttons, then the page shown.
    KeepOwnTabOrder(*this);
    for (int i = 0; i < kFunctionCount; ++i) functions_[i]->setToolTip(Text(kFunctions[i].tip));

    ueventFd_ = platform::OpenUeventSocket();   // optional: containers may deliver none
    if (ueventFd_ >= 0) {
        deviceNotifier_ = new QSocketNotifier(ueventFd_, QSocketNotifier::Read, this);
        connect(deviceNotifier_, &QSocketNotifier::activated, this, [this] {
            bool any = false;
            platform::DrainDeviceEvents(ueventFd_, [&](uint32_t) { any = true; });
            // A burst settles before the drives are read; the wait is not
            // restarted by later events, so a steady stream of them (other
            // disks of the machine) cannot put the refresh off for ever.
            if (any && !deviceSettle_.isActive()) deviceSettle_.start();
        });
    }
    deviceSettle_.setSingleShot(true);
    deviceSettle_.setInterval(kDeviceSettleMs);
    connect(&deviceSettle_, &QTimer::timeout, this, [this] { FollowDeviceChange(platform::kDeviceNodesChanged); });

    setWindowTitle(appName);
    // Minimised, the window is known by its icon text (also to assistive
    // technology): the same name.
    setWindowIconText(appName);
    LayoutMainWindow();
    LoadMainSkin();
    // Timer 1 drives the schedule-change check of the schedule display.
    schedules_.CacheSchedules(drives_);
    connect(&timer_, &QTimer::timeout, this, &CSSDDlg::OnScheduleTick);
    timer_.setInterval(kTimerMs);
    timer_.start();
    connect(&firmware_, &FirmwareListFetcher::Fetched, this, &CSSDDlg::OnFirmwareListFetched);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
            SaveWindowState();
            SaveAppSettings(settings_);
        });
    // The unit of temperature is asked for once the window is up, and only
    // while none was ever chosen.
    if (ReadReleaseType() == 1 && settings_.Temperature < 0)
        QMetaObject::invokeMethod(
            this,
            [this] {
                const std::unique_ptr<QDialog> dialog =
                    parts_.temperatureUnitDialog(services_.strings, services_.messages, settings_, this);
                // Kept at once: a start that ends abnormally asks no more.
                if (execTemperatureUnit(*dialog) == QDialog::Accepted) SaveAppSettings(settings_);
            },
            Qt::QueuedConnection);
}

void CSSDDlg::MakeButtons() {
    // Tab reaches every button; the mouse takes no focus, so the focus
    // frame shows only where the keyboard is (or on a button whose press
    // opened a window, where the focus comes back when it closes).
    for (int i = 0; i < kFunctionCount; ++i) {
        const PageEntry& page = kPageTable[i + 1];
        auto* b = new CImageButton(this);
        b->setObjectName(QString::number(page.button));
        b->setText(page.title);
        b->setAccessibleName(page.title);
        b->setFocusPolicy(Qt::TabFocus);
        // Checked while its page is shown (current), so assistive technology
        // hears which one is.
        b->setCheckable(true);
        connect(b, &QAbstractButton::clicked, this, [this, b, n = page.index] { SelectFunction(n, b); });
        functions_[i] = b;
    }
    CImageButton** small[] = {&info_, &help_, &minimise_, &exit_};
    for (std::size_t i = 0; i < std::size(kSmallButtons); ++i) {
        auto* b = new CImageButton(this);
        b->setObjectName(QString::number(kSmallButtons[i].id));
        b->setAccessibleName(kSmallButtons[i].caption);
        b->setAccessibleDescription(kSmallButtons[i].description);
        b->setFocusPolicy(Qt::TabFocus);
        const int id = kSmallButtons[i].id;
        connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        *small[i] = b;
    }
}

CImageButton* CSSDDlg::Button(int id) const {
    for (auto* b : functions_)
        if (b->objectName().toInt() == id) return b;
    for (auto* b : {info_, help_, minimise_, exit_})
        if (b->objectName().toInt() == id) return b;
    return nullptr;
}

QString CSSDDlg::Text(uint32_t id) const { return QString::fromStdString(services_.strings.Get(id)); }

void CSSDDlg::LayoutMainWindow() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->availableGeometry() : QRect(0, 0, kWindowWidth, kWindowHeight);
    if (const auto at = SavedWindowPosition(settings_.Xpos, settings_.Ypos, desktop.size())) move(*at);
    else move(desktop.center() - QPoint(kWindowWidth / 2, kWindowHeight / 2));
    for (int i = 0; i < kFunctionCount; ++i) functions_[i]->setGeometry(kFunctions[i].place);
    CImageButton* small[] = {info_, help_, minimise_, exit_};
    for (std::size_t i = 0; i < std::size(kSmallButtons); ++i) small[i]->setGeometry(kSmallButtons[i].place);
}

void CSSDDlg::LoadMainSkin() {
    LoadSkinImage(SkinPath("ImgBkGrndFileName"), backgroundImage_);
    CImageButton* small[] = {info_, help_, minimise_, exit_};
    for (std::size_t i = 0; i < std::size(kSmallButtons); ++i)
        small[i]->LoadImages(SkinPath(kSmallButtons[i].strip), kSmallButtons[i].place.width(),
                             kSmallButtons[i].place.height());
    for (int i = 0; i < kFunctionCount; ++i) {
        CImageButton* b = functions_[i];
        b->SetVertical(true);
        b->LoadImages(SkinPath(kFunctions[i].strip), kFunctions[i].place.width(), kFunctions[i].place.height());
        b->LoadAltImage(SkinPath(kFunctions[i].altT));
        b->LoadAltImage2(SkinPath(kFunctions[i].altB));
    }
    LoadSkinImage(SkinPath("ImgTabLineFileName"), tabLine_);
}

void CSSDDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background_);
    if (!backgroundImage_.Empty()) p.drawImage(QPoint(0, 0), backgroundImage_.image);
}

void CSSDDlg::mousePressEvent(QMouseEvent* e) {
    dragging_ = e->button() == Qt::LeftButton && e->position().y() <= kCaptionBand;
    if (dragging_) dragOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
    QDialog::mousePressEvent(e);
}

void CSSDDlg::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_ && (e->buttons() & Qt::LeftButton)) move(e->globalPosition().toPoint() - dragOffset_);
    QDialog::mouseMoveEvent(e);
}

void CSSDDlg::closeEvent(QCloseEvent* e) {
    if (busy_) {
        services_.messages.Show(this, Text(kExitBusy), MessageIcon::Error);
        e->ignore();
        return;
    }
    SaveWindowState();
    e->accept();
    QDialog::closeEvent(e);
}

void CSSDDlg::reject() { OnExit(); }

void CSSDDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) return OpenHelp(services_, this);
    QDialog::keyPressEvent(event);
}

void CSSDDlg::OnExit() {
    if (busy_) {
        services_.messages.Show(this, Text(kExitBusy), MessageIcon::Error);
        return;
    }
    SaveWindowState();
    done(IDOK);
}

void CSSDDlg::OnCommand(int command) {
    switch (command) {
        case kIdInfoMenu:
        case kIdHelpMenu: ShowMenu(command); break;
        case kIdMinimise: showMinimized(); break;
        case kIdExit: OnExit(); break;
        case kCmdLicence:
            OpenAndTell(services_.strings, services_.messages, this, GetAppIniFilePath("EULAFileName").string(),
                        OpenTarget::File);
            break;
        case kCmdHelp: OpenHelp(services_, this); break;
        case kCmdAbout: parts_.aboutBox(services_, appIcon_, drives_, this); break;
        default: break;
    }
}

void CSSDDlg::ShowMenu(int id) {
    QMenu menu(this);
    if (id == kIdInfoMenu) {
        const std::string about = FormatText(services_.strings.Get(kAboutTitle), {GetAppIniString("AppName")});
        menu.addAction(QString::fromStdString(about), this, [this] { OnCommand(kCmdAbout); });
        menu.addAction(Text(kCmdLicence), this, [this] { OnCommand(kCmdLicence); });
    } else {
        menu.addAction(Text(kCmdHelp), this, [this] { OnCommand(kCmdHelp); });
    }
    const CImageButton* b = Button(id);
    menu.exec(b->mapToGlobal(QPoint(0, b->height())));
}

void CSSDDlg::SelectFunction(int n, QWidget* presser) {
    if (busy_ || n < 1 || n >= kPageCount) return;
    const FocusKeeper focus(*this);
    if (n == kPageSecureErase && current_ != kPageSecureErase && confirmSecureErase() != IDOK) return;
    // The page left runs its leave routine (the optimizer and
    // over-provisioning pages reset their job state), also when the same
    // button is pressed again.
    pages_[current_]->OnLeave();
    current_ = n == current_ ? kPageHome : n;

    std::array<int, kFunctionCount> modes{};
    if (current_ > 0) {
        const int at = FunctionIndex(current_);
        if (at + 1 < kFunctionCount) modes[at + 1] = 1;   // the button below shows its T strip
        if (at > 0) modes[at - 1] = 2;                     // the button above its B strip
    }
    for (int i = 0; i < kFunctionCount; ++i) functions_[i]->SetImageMode(modes[i]);
    for (int i = 0; i < kPageCount; ++i) {
        pages_[i]->setEnabled(i == current_);
        pages_[i]->setVisible(i == current_);
    }
    for (int i = 0; i < kFunctionCount; ++i) {
        const bool current = i == FunctionIndex(current_);
        if (functions_[i]->Current() != current) {
            functions_[i]->SetCurrent(current);
            functions_[i]->update();
        }
    }
    focus.Settle(presser, pages_[current_]);
    UpdateScheduleDisplays();
    schedules_.CacheSchedules(drives_);
}

void CSSDDlg::OnScheduleTick() {
    // Timers fire inside modal loops: a tick never runs inside another.
    if (scheduleTicking_) return;
    scheduleTicking_ = true;
    if (schedules_.Changed(drives_)) {
        UpdateScheduleDisplays();
        schedules_.CacheSchedules(drives_);
    }
    scheduleTicking_ = false;
}

void CSSDDlg::UpdateScheduleDisplays() {
    for (const auto& r : lists_) {
        if (r.mode == kListOptimize || r.mode == kListScan)
            UpdateScheduleDisplay(*r.list, drives_, r.mode == kListOptimize ? 0 : 1, services_.strings,
                                  schedules_.Reader());
    }
}

ScheduleTexts CSSDDlg::StoredScheduleTexts() {
    return [this](const _DRIVE_INFO_EX& e, int kind) { return ScheduleText(kind, e, services_.strings, schedules_.Reader()); };
}

void CSSDDlg::EnableMainButtons(bool enable) {
    busy_ = !enable;
    for (int i = 0; i < kFunctionCount; ++i) functions_[i]->setEnabled(enable || i == FunctionIndex(current_));
    if (current_ == kPageTools) {
        // Disabled, the page drops the focus; its function button, which
        // stays enabled, keeps it.
        const FocusKeeper focus(*this);
        pages_[kPageTools]->setEnabled(enable);
        focus.Settle(functions_[FunctionIndex(kPageTools)], pages_[kPageTools]);
    }
    if (enable && devicesPending_) FollowDeviceChange(platform::kDeviceNodesChanged);
    else if (enable && listsStale_ && operations_ == 0) RefillDriveLists();
}

bool CSSDDlg::RefreshDriveList() {
    StartRead();
    return true;
}

uint64_t CSSDDlg::StartRead() {
    // The firmware offers come from the last list fetched; a fresh fetch
    // runs in the background and updates the array when it arrives. The
    // window fetches on every refresh: FWUpdate is the tray program's choice.
    firmware_.Start(GetAppIniString("FWUpdateURL"));
    return reader_.Request();
}

bool CSSDDlg::Refreshing() const { return reader_.Busy() || !waiters_.empty() || operations_ > 0; }

QString CSSDDlg::StatusText() const { return status_->isHidden() ? QString() : status_->text(); }

void CSSDDlg::OnDrivesRead(uint64_t serial, const DriveRead& read) {
    if (read.failure) {
        // The last good array stays on screen, and the status says why it
        // is not new.
        char code[16];
        std::snprintf(code, sizeof code, "%04d", read.failure);
        status_->setText(QString::fromStdString(FormatText(services_.strings.Get(kReadFailed), {code})));
        status_->show();
        if (read.failure == result::kServiceNotRunning && !serviceLost_) {
            serviceLost_ = true;
            emit events_.ServiceLost();
        }
        emit events_.RefreshFailed(read.failure);
    } else {
        serviceLost_ = false;
        status_->clear();
        status_->hide();
        DriveArray drives = read.drives;
        if (const platform::ProfileSnapshot* offers = firmware_.List())
            for (auto& e : drives) ApplyFirmwareOffer(e, *offers);
        if (!SameDrives(drives, drives_)) listsStale_ = true;
        drives_ = std::move(drives);
        // The registered lists show what the read found when the drives
        // changed since they were filled (events of devices that are none
        // of ours leave the user's lists as they are). An operation's
        // refresh refills them at its end, and a running job keeps them
        // until it ends.
        if (listsStale_ && operations_ == 0 && !busy_) RefillDriveLists();
        emit events_.DrivesRefreshed();
    }
    // Handlers may ask for more reads and wait again: run those due now on
    // a list of their own.
    std::vector<ReadWaiter> due;
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        if (it->serial <= serial) {
            due.push_back(std::move(*it));
            it = waiters_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& w : due) w.then();
}

void CSSDDlg::AfterRead(uint64_t serial, std::function<void()> then) { waiters_.push_back({serial, std::move(then)}); }

void CSSDDlg::OnFirmwareListFetched() {
    const platform::ProfileSnapshot* list = firmware_.List();
    if (!list) return;
    for (auto& e : drives_) ApplyFirmwareOffer(e, *list);
    RefillDriveLists();
    emit events_.DrivesRefreshed();
}

void CSSDDlg::SetupDriveListColumns(QTreeWidget& list, int count) {
    desk::SetupDriveListColumns(list, count, services_.strings);
}

void CSSDDlg::FillDriveList(QTreeWidget& list, DriveImages& images, int mode) {
    desk::FillDriveList(list, images, drives_, mode, services_.strings, StoredScheduleTexts());
}

int CSSDDlg::SetProgressPermille(uint32_t total, uint32_t done, QProgressBar& bar) {
    const int value = ProgressPermille(total, done);
    bar.setValue(value);
    return value;
}

void CSSDDlg::RegisterDriveList(int page, QTreeWidget* list, DriveImages* images, int mode,
                                std::function<void()> afterFill) {
    lists_.push_back({page, list, images, mode, std::move(afterFill)});
}

void CSSDDlg::RefillDriveLists() {
    listsStale_ = false;
    for (int page : kRefillOrder)
        for (const auto& r : lists_) {
            if (r.page != page) continue;
            const int noted = SelectedRow(*r.list);
            desk::FillDriveList(*r.list, *r.images, drives_, r.mode, services_.strings, StoredScheduleTexts());
            const int rows = r.list->topLevelItemCount();
            const int select = noted < 0 ? -1 : noted < rows ? noted : rows > 0 ? 0 : -1;
            if (select >= 0) r.list->topLevelItem(select)->setSelected(true);
            if (r.afterFill) r.afterFill();
        }
}

void CSSDDlg::RefreshAfterOperation(int passes, std::function<void()> done) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ++operations_;
    RunRefreshPass(std::max(passes, 0), std::move(done));
}

// Each pass pauses on a timer, reads the array and waits for the read; the
// lists are refilled after the last one, from what it read.
void CSSDDlg::RunRefreshPass(int left, std::function<void()> done) {
    if (left == 0) {
        RefillDriveLists();
        --operations_;
        QGuiApplication::restoreOverrideCursor();
        if (done) done();
        return;
    }
    QTimer::singleShot(kRefreshPauseMs, this, [this, left, done = std::move(done)]() mutable {
        AfterRead(StartRead(), [this, left, done = std::move(done)]() mutable { RunRefreshPass(left - 1, std::move(done)); });
    });
}

void CSSDDlg::QuitAndInstall(const QString& installer) {
    if (busy_) return;
    installerPath_ = installer;
    QMetaObject::invokeMethod(this, &CSSDDlg::OnExit, Qt::QueuedConnection);
}

void CSSDDlg::RefreshDrives() { RefreshDriveList(); }

QString CSSDDlg::CapacityText(uint64_t bytes) const { return QString::fromStdString(FormatCapacity(bytes)); }

void CSSDDlg::FollowDeviceChange(uint32_t type) {
    if (type != platform::kDeviceArrival && type != platform::kDeviceRemoveComplete &&
        type != platform::kDeviceNodesChanged)
        return;
    // Pages hold drive indexes while a job runs; the array changes after it.
    if (busy_) {
        devicesPending_ = true;
        return;
    }
    devicesPending_ = false;
    // The USB lists of the tools page follow once the array was read again.
    AfterRead(StartRead(), [this, type] { emit events_.DeviceChanged(type); });
}

void CSSDDlg::IgnoreKernelDeviceEvents() {
    if (deviceNotifier_) deviceNotifier_->setEnabled(false);
    deviceSettle_.stop();
}

bool CSSDDlg::IsSystemDriveOnHdd() const { return desk::IsSystemDriveOnHdd(drives_); }

bool CSSDDlg::ExportIdentifyCsv(const QString& path, const _DRIVE_INFO_EX& element, const QAbstractItemModel& rows) {
    return desk::ExportIdentifyCsv(path, element, rows, services_.strings);
}

void CSSDDlg::SaveWindowState() {
    settings_.Xpos = pos().x();
    settings_.Ypos = pos().y();
}

}  // namespace care::desk
