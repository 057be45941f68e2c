/*
 * Builds the performance optimizer page and drives its TRIM analysis and optimisation jobs. The
 * constructor lays out the labels, legend swatches, drive list, layout bar and four image buttons,
 * and registers the list so refreshes of the drive array refill it. StartJob sends the start
 * request, and OnTick then follows the service state. While a job runs, ShowRunning turns Start
 * into Stop and shows progress; on return to idle the buttons are reset and the task log or a
 * no-map message opens. trimDrive_ remembers which drive the TRIM state and map belong to.
 */
#include "desk/pages/optimize_dlg.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>

#include <algorithm>
#include <array>

#include "common/result_codes.h"
#include "desk/controls/choice_list.h"
#include "desk/controls/image_button.h"
#include "desk/controls/layout_ctrl.h"
#include "desk/controls/skin_image.h"
#include "desk/pages/busy_probe.h"
#include "desk/pages/page_controls.h"
#include "desk/pages/page_widgets.h"
#include "desk/pages/result_dlg.h"
#include "desk/pages/ssd_eligibility.h"
#include "desk/pages/result_messages.h"
#include "desk/pages/task_dlg.h"
#include "desk/shell/drive_array.h"
#include "desk/window/focus_keeper.h"
#include "desk/window/page_host.h"
#include "desk/window/page_table.h"
#include "link/carelink.h"

namespace care::desk {

namespace {

// Ids of host texts: the confirmation questions, status lines, button captions and tooltips.
constexpr uint32_t kAskOptimize = 230, kAskAnalyze = 231;
constexpr uint32_t kAnalyzing = 500, kOptimizing = 501, kStopCaption = 510, kStartCaption = 511;
constexpr uint32_t kLogTip = 556, kSchedulerTip = 557;
// Columns of the drive list, and of the width record in the settings.
constexpr int kListColumns = 4;


// Object name id and geometry of one legend swatch.
struct Place {
    int id;
    QRect rect;
};

}  // namespace

// Delegates to the shared SSD eligibility check with the TRIM capability flag.
bool CanOptimize(const DriveArray& drives, int row) { return IsEligibleTrimSsd(drives, row, kDriveCanTrim); }

COptimizeDlg::COptimizeDlg(PageHost& host, QWidget* parent)
    : DeskPage(host, parent), list_(new ChoiceList(this)), layout_(new CLayoutCtrl(this)),
      status_(new QLabel(this)), progress_(new QProgressBar(this)), log_(new CImageButton(this)),
      scheduler_(new CImageButton(this)), analyze_(new CImageButton(this)), start_(new CImageButton(this)),
      tick_(this, [this](const JobTick& t) { OnTick(t); }) {
    // Adds a label styled by the host; title marks the page's heading.
    auto label = [this](const char* text, int id, QRect rect, bool title = false) {
        return AddPageLabel(Host(), this, QString::fromUtf8(text), id, rect, title);
    };
    label("The Performance Optimizer feature enables optimizing performance of the SSD by TRIM command.", kIdOptTitle,
          {44, 10, 488, 40}, true);
    // As buddy, the list takes focus on the label's & mnemonic.
    label("Select a &Drive :", 1054, {44, 66, 200, 17})->setBuddy(list_);
    legend_[0] = label("Layout of Drive :", 1053, {44, 240, 200, 17});
    legend_[1] = label("Used Area", 1052, {350, 299, 160, 17});
    legend_[2] = label("Free Area", 1055, {350, 329, 160, 17});
    legend_[3] = label("Free Area for Optimization", 1051, {350, 359, 182, 17});   // to the list's right edge
    const std::array<Place, 3> swatches = {{{kIdOptUsedSwatch, {330, 300, 14, 14}},
                                            {kIdOptFreeSwatch, {330, 330, 14, 14}},
                                            {kIdOptTrimSwatch, {330, 360, 14, 14}}}};
    // Each swatch is a plain label; autoFillBackground must be on for a background colour in its
    // palette to be painted.
    for (std::size_t i = 0; i < swatches.size(); ++i) {
        swatches_[i] = new QLabel(this);
        swatches_[i]->setObjectName(QString::number(swatches[i].id));
        swatches_[i]->setGeometry(swatches[i].rect);
        swatches_[i]->setAutoFillBackground(true);
    }

    list_->setObjectName(QString::number(kIdOptList));
    list_->setGeometry(44, 86, 488, 98);
    list_->setFont(host.PageFont());
    layout_->setObjectName(QString::number(kIdOptLayout));
    layout_->setGeometry(44, 258, 488, 28);
    legend_[0]->setBuddy(layout_);
    // The layout bar gets the legend's texts for its three shares.
    layout_->SetShareNames(legend_[1]->text(), legend_[2]->text(), legend_[3]->text());
    PlaceStatusAndProgress(*status_, *progress_, host, QStringLiteral("Optimization progress"));

    const PageButton buttons[] = {
        {log_, kIdOptLog, "ImgLogBtnFileName", {44, 465, 32, 26}, ""},
        {scheduler_, kIdOptScheduler, "ImgSdlBtnFileName", {76, 465, 33, 26}, ""},
        {analyze_, kIdOptAnalyze, "ImgAnalyzeBtnFileName", {379, 465, 74, 26}, "&Analyze"},
        {start_, kIdOptStart, "ImgStartBtnFileName", {461, 465, 74, 26}, "&Start"},
    };
    PlacePageButtons(host, buttons);
    // The alternate image is the Stop look: image mode 0 shows Start, and ShowRunning switches to
    // mode 1 while a job runs.
    start_->LoadAltImage(SkinPath("ImgStopBtnFileName"));
    start_->SetImageMode(0);
    log_->setToolTip(host.Text(kLogTip));
    scheduler_->setToolTip(host.Text(kSchedulerTip));
    connect(log_, &QAbstractButton::clicked, this, &COptimizeDlg::OnLog);
    connect(scheduler_, &QAbstractButton::clicked, this, &COptimizeDlg::OnScheduler);
    connect(analyze_, &QAbstractButton::clicked, this, &COptimizeDlg::OnAnalyze);
    connect(start_, &QAbstractButton::clicked, this, &COptimizeDlg::OnStart);

    // Default service calls; these function members can be replaced after construction.
    trimStart = [](int disk, int analyse) { return SSDSVCTrim(disk, analyse); };
    trimLayout = [](char* cells, unsigned count) { return SSDSVCTrimLayout(cells, count); };
    host.SetupDriveListColumns(*list_, kListColumns);
    FillList();
    host.RegisterDriveList(kPageOptimize, list_, &images_, kListOptimize, [this] { OnSelectionChanged(); });
    connect(&host.Events(), &PageHostEvents::DrivesRefreshed, this, [this] { FillList(); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &COptimizeDlg::OnSelectionChanged);
    // The tick's start state is not idle, so OnSelectionChanged during FillList left the buttons
    // alone. The first tick becomes idle and enables them through EnableIdleButtons.
    start_->setEnabled(false);
    analyze_->setEnabled(false);

    const auto& widths = host.Settings().optWidth;
    // Saved widths are used only when all four are non-zero; each width is taken from the low 16
    // bits of its entry.
    if (widths[0] && widths[1] && widths[2] && widths[3])
        for (int c = 0; c < kListColumns; ++c) list_->setColumnWidth(c, widths[c] & 0xFFFF);
    connect(list_->header(), &QHeaderView::sectionResized, this, [this] { SaveColumnWidths(); });
    UpdateEligibility();
}

COptimizeDlg::~COptimizeDlg() {
    // Stops further ticks before the service calls below.
    tick_.Stop();
    // Closing the program ends this page's job: Cancel only, so the job
    // cleans up its filler itself. A reset goes only to an idle service (it
    // refuses one while a job runs).
    // The host is gone by now (the window deletes its pages last); the
    // column widths reached its settings as they changed.
    if (tick_.Started()) SSDSVCTrimCancel();
    if (tick_.LastIdle()) SSDSVCTrimReset();
}

CImageButton* COptimizeDlg::Button(int id) const {
    switch (id) {
        case kIdOptLog: return log_;
        case kIdOptScheduler: return scheduler_;
        case kIdOptAnalyze: return analyze_;
        case kIdOptStart: return start_;
        default: return nullptr;
    }
}

// Rebuilds the rows from the host's drive array, then lets the selection handler decide whether
// the TRIM state and map stay.
void COptimizeDlg::FillList() {
    RefillDriveList(Host(), *list_, images_, kListOptimize);
    OnSelectionChanged();
}

const _DRIVE_INFO* COptimizeDlg::SelectedDrive() const {
    const int row = SelectedRow();
    const DriveArray& drives = Host().Drives();
    // The list row is used as an index into the drive array; a row outside it yields null.
    return row >= 0 && row < static_cast<int>(drives.size()) ? &drives[row].reply.info : nullptr;
}

int COptimizeDlg::SelectedRow() const {
    return desk::SelectedRow(*list_);
}

// Also refreshes the legend for the drive's eligibility, and caches the answer for LegendEnabled.
bool COptimizeDlg::UpdateEligibility() {
    legendEnabled_ = CanOptimize(Host().Drives(), SelectedRow());
    ShowLayoutLegend(legendEnabled_, legend_, swatches_, *layout_);
    return legendEnabled_;
}

// Scheduler follows Analyze and Start; Log is not touched here.
void COptimizeDlg::EnableIdleButtons() {
    const bool can = UpdateEligibility();
    analyze_->setEnabled(can);
    start_->setEnabled(can);
    scheduler_->setEnabled(can);
}

// Every read of the drive array refills the list, and a refill by the
// window empties the selection for a moment. Only another drive chosen
// starts afresh: a finished analysis and its map stay while the list
// shows the drive they were made for again.
void COptimizeDlg::OnSelectionChanged() {
    const _DRIVE_INFO* drive = SelectedDrive();
    // Example: a refill briefly leaves no selection, so drive is null and otherDrive is false.
    // When the same disk is selected again its identity matches, so the reset below is skipped.
    const bool otherDrive = drive && !(trimDrive_ && SameDriveIdentity(*trimDrive_, *drive));
    if (otherDrive) trimDrive_ = *drive;
    UpdateEligibility();
    if (!tick_.LastIdle()) return;   // while a job runs the buttons follow the job
    if (otherDrive) {
        // The service's TRIM state and the map belonged to the previous drive.
        SSDSVCTrimReset();
        layout_->ClearLayout();
    }
    EnableIdleButtons();
}

void COptimizeDlg::OnAnalyze() { StartJob(true); }

void COptimizeDlg::OnStart() {
    if (!tick_.LastIdle()) {   // the button is Stop
        SSDSVCTrimCancel();
        // The cancelled job's map is dropped at once, without waiting for the idle tick.
        layout_->ClearLayout();
        return;
    }
    StartJob(false);
}

void COptimizeDlg::StartJob(bool analyse) {
    const int row = SelectedRow();
    if (row < 0 || row >= static_cast<int>(Host().Drives().size())) return;
    // A true answer from the busy probe ends the start before the question is asked.
    if (RefuseWhenBusy(Host())) return;
    MessageSeam& seam = Host().Services().messages;
    if (seam.Show(Host().Window(), Host().Text(analyse ? kAskAnalyze : kAskOptimize), MessageIcon::Question,
                  MessageButtons::YesNo) != IDYES)
        return;
    // Both buttons go off before probing again, because the question's modal loop let time pass; a
    // refusal turns them back on.
    start_->setEnabled(false);
    analyze_->setEnabled(false);
    if (RefuseWhenBusy(Host())) {
        start_->setEnabled(true);
        analyze_->setEnabled(true);
        return;
    }
    progress_->setValue(0);
    // analyse_ tells the end-of-job tick that a missing map needs a message, and tells
    // CancelOrReset that a running job is this page's analysis.
    analyse_ = analyse;
    // An analysis starts afresh; an optimisation works on what an analysis
    // before it prepared.
    if (analyse) {
        SSDSVCTrimReset();
        layout_->ClearLayout();
    }
    // The disk number comes from the drive array at the row the list selected.
    const int disk = Host().Drives()[row].reply.info.diskNumber;
    // The second argument is 1 for an analysis and 0 for the optimisation.
    const int result = trimStart(disk, analyse ? 1 : 0);
    if (Succeeded(result)) {
        // From here on, reads begun earlier are ignored, and the next idle tick reports jobEnded.
        tick_.MarkStarted();
        return;
    }
    // Refused: no job of this page runs, so leaving the page must not
    // cancel someone else's.
    analyse_ = false;
    // The refusal's code picks the message text and icon.
    const ResultMessage m = ResultCodeToMessageId(result);
    seam.Show(Host().Window(), Host().Text(m.stringId), SeverityIcon(m.severity));
    start_->setEnabled(true);
    analyze_->setEnabled(true);
}

// Returns the layout request's result code, which TellNoLayout reports when no map could be drawn.
int COptimizeDlg::FetchLayout() {
    return FetchServiceLayout(*layout_, trimLayout);
}

// Both flags stay false when the result cannot be read.
COptimizeDlg::AnalysisOutcome COptimizeDlg::ReadAnalysisOutcome() {
    AnalysisOutcome outcome;
    host::_TRIM_RESULT r{};
    if (!Succeeded(SSDSVCTrimGetResult(&r))) return outcome;
    // The count from the service is clamped to the size of the entry array before indexing.
    const int count = std::clamp(int32_t{r.count}, 0, host::kTrimResultEntries);
    for (int i = 0; i < count; ++i) {
        // Per entry, a remainder of 0 is success and 2 is a user stop; any other remainder is a
        // failure. Example: status 1002 leaves 2 and counts as cancelled, while 1005 leaves 5 and
        // counts as failed.
        const int rest = r.entries[i].status % 100;
        outcome.failed = outcome.failed || (rest != 0 && rest != 2);
        outcome.cancelled = outcome.cancelled || rest == 2;
    }
    return outcome;
}

// An analysis of this page ended well but its map cannot be drawn: the
// user is told why (the layout request's answer) instead of a grey bar.
void COptimizeDlg::TellNoLayout(int code) {
    // OpenDialog runs the lambda before it returns, so capturing code by reference holds; nothing
    // is shown while another dialog of the page is open.
    tick_.OpenDialog([&] {
        const StringTable& strings = Host().Services().strings;
        const ResultMessage m = ResultCodeToMessageId(code);
        Host().Services().messages.Show(Host().Window(), ResultMessageText(strings, m, code), SeverityIcon(m.severity));
    });
}

void COptimizeDlg::OnTick(const JobTick& t) {
    // kRefused means no map was fetched on this tick; the no-map message then reports it.
    int layoutAnswer = result::kRefused;   // no map ready
    // A ready map is fetched once, since a valid layout stops the fetch on later ticks.
    if (t.now.trimLayoutReady && !layout_->Valid()) layoutAnswer = FetchLayout();
    switch (t.now.state) {
        case host::kJobIdle: {
            // Only the first idle tick acts, so each end is handled once.
            if (!t.becameIdle) break;
            const int was = t.last.state;
            // The state before idle tells which job ended: analysis or preparing means an
            // analysis, and sending means an optimisation.
            const bool analysed = was == host::kJobTrimAnalysis || was == host::kJobTrimPreparing;
            const AnalysisOutcome outcome = analysed ? ReadAnalysisOutcome() : AnalysisOutcome{};
            // The task log opens after an optimisation or a failed analysis.
            const bool showLog = was == host::kJobTrimSending || outcome.failed;
            // This page's analysis ended with nothing to show and nothing
            // in the log to say why.
            const bool noMap = analyse_ && analysed && !outcome.failed && !outcome.cancelled && !layout_->Valid();
            status_->clear();
            // With no map waiting the TRIM state is reset; a ready map keeps it for a later
            // optimisation.
            if (!t.now.trimLayoutReady) SSDSVCTrimReset();
            start_->setText(Host().Text(kStartCaption));
            start_->SetImageMode(0);
            start_->update();
            EnableIdleButtons();
            progress_->setValue(0);
            progress_->hide();
            // Cleared only after noMap above has used it.
            analyse_ = false;
            // The page is idle behind the log already; a tick inside the
            // dialog sees the stored idle status and opens nothing.
            if (Host().CurrentPage() != kPageOptimize) break;
            if (showLog) OpenTaskLog();
            else if (noMap) TellNoLayout(layoutAnswer);
            break;
        }
        case host::kJobTrimAnalysis:
            // A new analysis drops the old map, so the fetch above runs again once the new one is
            // ready.
            if (layout_->Valid()) layout_->ClearLayout();
            ShowRunning(t, kAnalyzing);
            break;
        // Preparing leaves the controls as the analysis left them.
        case host::kJobTrimPreparing: break;
        case host::kJobTrimSending: ShowRunning(t, kOptimizing); break;
        default:   // a job of another page
            analyze_->setEnabled(false);
            start_->setEnabled(false);
            scheduler_->setEnabled(false);
            progress_->hide();
            break;
    }
}

void COptimizeDlg::ShowRunning(const JobTick& t, uint32_t textId) {
    // Caption, Stop mode and focus change only when the state or drive letter changes; the percent
    // updates on every tick.
    if (t.last.state != t.now.state || t.last.letter != t.now.letter) {
        QString text = Host().Text(textId);
        // Letter 0 is A, and any value outside 0..25 shows as '?'. Example: letter 2 replaces %c
        // with C.
        const QChar letter = t.now.letter >= 0 && t.now.letter < 26 ? QChar('A' + t.now.letter) : QChar('?');
        status_->setText(text.replace(QStringLiteral("%c"), letter));
        start_->setText(Host().Text(kStopCaption));
        start_->SetImageMode(1);
        start_->update();
        start_->setEnabled(true);
        FocusIfShown(*start_);
        analyze_->setEnabled(false);
        scheduler_->setEnabled(false);
        progress_->show();
    }
    // The percent is clamped to the bar's 0..100 range.
    progress_->setValue(std::clamp(int32_t{t.now.percent}, 0, 100));
}

void COptimizeDlg::OpenTaskLog() {
    tick_.OpenDialog([this] {
        CResultDlg dlg(Host(), kLogFilterOptimizer, Host().Window());
        execDialog(dlg);
    });
}

void COptimizeDlg::OnLog() { OpenTaskLog(); }

// The dialog gets the selected row. OpenDialog skips it while another page dialog is open, but the
// list is refilled either way.
void COptimizeDlg::OnScheduler() {
    tick_.OpenDialog([this] {
        CTaskDlg dlg(Host(), SelectedRow(), kTaskOptimize, Host().Window());
        execDialog(dlg);
    });
    // The schedule column shows what the dialog stored.
    FillList();
}

void COptimizeDlg::CancelOrReset() {
    if (tick_.LastIdle()) {
        SSDSVCTrimReset();
    } else if (analyse_) {
        SSDSVCTrimCancel();
    } else {
        return;   // an optimisation or another page's job goes on, and its layout stays
    }
    layout_->ClearLayout();
}

// Stores the raw widths; the constructor reads them back through their low 16 bits.
void COptimizeDlg::SaveColumnWidths() {
    auto& widths = Host().Settings().optWidth;
    for (int c = 0; c < kListColumns; ++c) widths[c] = list_->columnWidth(c);
}

}  // namespace care::desk
