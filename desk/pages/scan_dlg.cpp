/*
 * Runs the diagnostic scan page. The constructor builds the drive list, the quick and full
 * choices, the status line, the progress bar and three image buttons, then registers the list with
 * the host; the controls start disabled. A JobPollTick passes OnTick the previous and current
 * service job state. Entering a scan turns Start into Stop and shows the bar, a job from another
 * page disables the buttons, and the return to idle restores Start and opens the result box.
 * OnStart either cancels the running scan or checks the drive, asks the user, checks for a busy
 * service again and asks the service to scan.
 */
#include "desk/pages/scan_dlg.h"

#include <QButtonGroup>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QTreeWidget>

#include <algorithm>

#include "common/result_codes.h"
#include "desk/controls/choice_list.h"
#include "desk/controls/image_button.h"
#include "desk/controls/skin_image.h"
#include "desk/pages/busy_probe.h"
#include "desk/pages/page_controls.h"
#include "desk/pages/page_widgets.h"
#include "desk/pages/result_dlg.h"
#include "desk/pages/result_messages.h"
#include "desk/pages/task_dlg.h"
#include "desk/window/focus_keeper.h"
#include "desk/window/page_host.h"
#include "desk/window/page_table.h"
#include "link/carelink.h"

namespace care::desk {

namespace {

constexpr uint32_t kAskScan = 248, kScanDone = 432, kScanning = 647, kStopCaption = 510, kStartCaption = 511;
constexpr uint32_t kLogTip = 556, kSchedulerTip = 557;
constexpr int kListColumns = 4;

// IDENTIFY word 128 bit 2: security locked; word 84 bit 1: SMART self-test.
constexpr std::size_t kSecurityWordByte = 128 * 2, kSelfTestWordByte = 84 * 2;
constexpr int kFailingHealth = 256;

bool Scanning(int32_t state) { return state == host::kJobScanShort || state == host::kJobScanExtended; }

}  // namespace

bool CanScan(const DriveArray& drives, int row) {
    // A row out of range, including -1 for no selection, can never be scanned.
    if (row < 0 || row >= static_cast<int>(drives.size())) return false;
    const _DRIVE_INFO& d = drives[row].reply.info;
    if (d.listIndex == 0 || d.health == kFailingHealth) return false;
    if ((d.identify[kSecurityWordByte] & 0x04) || !(d.identify[kSelfTestWordByte] & 0x02)) return false;
    // A drive flagged as brand USB or listed also needs kDriveCanScan. A drive with neither flag
    // passes this check without it.
    if ((d.flags & (kDriveCapsFromBrandUsb | kDriveListed)) && !(d.flags & kDriveCanScan)) return false;
    return true;
}

CScanDlg::CScanDlg(PageHost& host, QWidget* parent)
    : DeskPage(host, parent), list_(new ChoiceList(this)), status_(new QLabel(this)),
      progress_(new QProgressBar(this)), tick_(this, [this](const JobTick& t) { OnTick(t); }) {
    AddPageLabel(host, this, QStringLiteral("The Diagnostic Scan feature enables scanning the whole or part of the "
                                             "drive for read errors."),
                  kIdScanTitle, {44, 10, 488, 40}, true);
    AddPageLabel(host, this, QStringLiteral("Select a &Drive :"), 1054, {44, 66, 200, 17})->setBuddy(list_);
    list_->setObjectName(QString::number(kIdScanList));
    list_->setGeometry(44, 86, 488, 98);
    list_->setFont(host.PageFont());

    quick_ = new QRadioButton(
        QStringLiteral("&Quick Scan\nRuns self-test routine on a part of the selected drive."), this);
    full_ = new QRadioButton(
        QStringLiteral("&Full Scan\nRuns self-test routine on the whole of the selected drive at a time."), this);
    auto* group = new QButtonGroup(this);
    int y = 210;
    // The two choices stack 50 pixels apart: quick at y 210, full at 260.
    for (QRadioButton* r : {quick_, full_}) {
        group->addButton(r);
        r->setObjectName(QString::number(r == quick_ ? kIdScanQuick : kIdScanFull));
        r->setFont(host.PageFont());
        PaintLikeTheWindow(host, *r);
        r->setGeometry(60, y, 472, 40);   // to the list's right edge
        y += 50;
    }
    quick_->setChecked(true);

    PlaceStatusAndProgress(*status_, *progress_, host, QStringLiteral("Scan progress"));

    log_ = MakePageButton(this, host, kIdScanLog, "ImgLogBtnFileName", {44, 465, 32, 26}, {});
    scheduler_ = MakePageButton(this, host, kIdScanScheduler, "ImgSdlBtnFileName", {76, 465, 33, 26}, {});
    start_ = MakePageButton(this, host, kIdScanStart, "ImgStartBtnFileName", {461, 465, 74, 26}, host.Text(kStartCaption));
    start_->LoadAltImage(SkinPath("ImgStopBtnFileName"));
    start_->SetImageMode(0);
    log_->setToolTip(host.Text(kLogTip));
    scheduler_->setToolTip(host.Text(kSchedulerTip));
    connect(log_, &QAbstractButton::clicked, this, &CScanDlg::OnLog);
    connect(scheduler_, &QAbstractButton::clicked, this, &CScanDlg::OnScheduler);
    connect(start_, &QAbstractButton::clicked, this, &CScanDlg::OnStart);

    host.SetupDriveListColumns(*list_, kListColumns);
    FillList();
    host.RegisterDriveList(kPageScan, list_, &images_, kListScan, [this] { OnSelectionChanged(); });
    connect(&host.Events(), &PageHostEvents::DrivesRefreshed, this, [this] { FillList(); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CScanDlg::OnSelectionChanged);
    // These stay disabled until a tick reports the service idle, because OnSelectionChanged
    // enables them only when tick_.LastIdle() is true.
    for (QWidget* w : std::initializer_list<QWidget*>{start_, scheduler_, quick_, full_}) w->setEnabled(false);

    const auto& widths = host.Settings().scnWidth;
    // As in the log dialog, saved widths apply only when all four are nonzero, using their low 16
    // bits.
    if (widths[0] && widths[1] && widths[2] && widths[3])
        for (int c = 0; c < kListColumns; ++c) list_->setColumnWidth(c, widths[c] & 0xFFFF);
    // Every column resize writes all four widths to the settings at once.
    connect(list_->header(), &QHeaderView::sectionResized, this, [this] { SaveColumnWidths(); });
}

// A running scan goes on when the program closes: the service finishes it
// and logs it; the page never resets the service's scan result.
CScanDlg::~CScanDlg() { tick_.Stop(); }

CImageButton* CScanDlg::Button(int id) const {
    switch (id) {
        case kIdScanLog: return log_;
        case kIdScanScheduler: return scheduler_;
        case kIdScanStart: return start_;
        default: return nullptr;
    }
}

void CScanDlg::FillList() {
    RefillDriveList(Host(), *list_, images_, kListScan);
    OnSelectionChanged();
}

int CScanDlg::SelectedRow() const { return desk::SelectedRow(*list_); }

void CScanDlg::EnableIdleControls() {
    const bool can = CanScan(Host().Drives(), SelectedRow());
    for (QWidget* w : std::initializer_list<QWidget*>{start_, scheduler_, quick_, full_}) w->setEnabled(can);
}

void CScanDlg::OnSelectionChanged() {
    if (tick_.LastIdle()) EnableIdleControls();
}

void CScanDlg::OnStart() {
    // While a scan runs this button reads Stop. It sends the cancel and stays disabled until a
    // tick sees the scan end.
    if (Scanning(tick_.Last().state)) {   // the button is Stop
        SSDSVCTrimCancel();
        start_->setEnabled(false);
        return;
    }
    const int row = SelectedRow();
    if (row < 0 || row >= static_cast<int>(Host().Drives().size())) return;
    const int quick = quick_->isChecked() ? 1 : 0;
    // Checked once before the question and again after it, because another job can start while the
    // box is open. Start is disabled in between so a second click cannot start a second scan.
    if (RefuseWhenBusy(Host())) return;
    if (Host().Services().messages.Show(Host().Window(), Host().Text(kAskScan), MessageIcon::Question,
                                        MessageButtons::YesNo) != IDYES)
        return;
    start_->setEnabled(false);
    if (RefuseWhenBusy(Host())) {
        start_->setEnabled(true);
        return;
    }
    progress_->setValue(0);
    // Passes 1 for a quick scan and 0 for a full one. On success the page only marks the tick; the
    // switch to Stop happens when a tick sees the scan state.
    const int result = SSDSVCScan(Host().Drives()[row].reply.info.diskNumber, quick);
    if (Succeeded(result)) {
        tick_.MarkStarted();
        return;
    }
    start_->setEnabled(true);
    // A refused start is reported at once, with Start enabled again.
    tick_.OpenDialog([&] { ShowScanResult(result); });
}

void CScanDlg::ShowScanResult(int code) {
    const ResultMessage m = ResultCodeToMessageId(code);
    // The icon comes from the code's severity. Code 0, for example, gives information and the
    // scan-done text.
    const QString text = Succeeded(code) ? Host().Text(kScanDone) : ResultMessageText(Host().Services().strings, code);
    Host().Services().messages.Show(Host().Window(), text, SeverityIcon(m.severity));
}

void CScanDlg::OnTick(const JobTick& t) {
    const int32_t state = t.now.state;
    if (Scanning(state)) {
        if (!Scanning(t.last.state)) {
            status_->setText(Host().Text(kScanning));
            start_->SetImageMode(1);
            start_->setText(Host().Text(kStopCaption));
            start_->update();
            start_->setEnabled(true);
            for (QWidget* w : std::initializer_list<QWidget*>{scheduler_, quick_, full_}) w->setEnabled(false);
            progress_->show();
            FocusIfShown(*start_);
        }
        // The service's percent is clamped to 0 through 100 before it reaches the bar.
        progress_->setValue(std::clamp(int32_t{t.now.percent}, 0, 100));
        return;
    }
    if (state != host::kJobIdle) {   // a job of another page
        start_->setEnabled(false);
        scheduler_->setEnabled(false);
        progress_->hide();
        return;
    }
    // Only the tick on which the state returns to idle, or a job ends, resets the page. Later idle
    // ticks leave the controls to OnSelectionChanged.
    if (!t.becameIdle && !t.jobEnded) return;
    // A scan ended: the one seen running, or the one this page started
    // that ended before any tick saw it run.
    const bool scanEnded = Scanning(t.last.state) || t.jobEnded;
    status_->clear();
    start_->SetImageMode(0);
    start_->setText(Host().Text(kStartCaption));
    start_->update();
    EnableIdleControls();
    progress_->setValue(0);
    progress_->hide();
    FocusIfShown(*start_);
    // The status is stored already: a tick inside the box sees the page idle
    // and opens nothing. Over another page or a dialog of this one the
    // result is not shown, then or later.
    if (!scanEnded || Host().CurrentPage() != kPageScan || tick_.DialogOpen()) return;
    tick_.OpenDialog([this] {
        // result[0] holds the scan's code. On success the bar is set to 100 before the box shows.
        int result[3] = {0, 0, 0};
        SSDSVCScanGetResult(result);
        if (Succeeded(result[0])) progress_->setValue(100);
        ShowScanResult(result[0]);
    });
}

void CScanDlg::OnLog() {
    tick_.OpenDialog([this] {
        CResultDlg dlg(Host(), kLogFilterScan, Host().Window());
        execDialog(dlg);
    });
}

void CScanDlg::OnScheduler() {
    tick_.OpenDialog([this] {
        CTaskDlg dlg(Host(), SelectedRow(), kTaskScan, Host().Window());
        execDialog(dlg);
    });
    // Runs after OpenDialog returns, whatever the scheduler dialog did.
    FillList();
}

void CScanDlg::SaveColumnWidths() {
    auto& widths = Host().Settings().scnWidth;
    // The same settings array the constructor reads back.
    for (int c = 0; c < kListColumns; ++c) widths[c] = list_->columnWidth(c);
}

}  // namespace care::desk
