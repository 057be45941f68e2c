/*
 * Builds the over-provisioning page and runs its jobs in the service: reserving a share of an NTFS
 * volume's free space, releasing it, or analysing either. The drive list feeds the partition
 * combo, which feeds the size combo, and both feed the size texts and the bar's legend shares.
 * OnApply and OnAnalyze validate, confirm and start a job, and BeginJob locks the controls. OnTick
 * then shows progress, and OnJobEnded reports the result and reopens the controls. jobStarted_,
 * analysed_ and analysedForRelease_ carry the state between these steps.
 */
#include "desk/pages/over_prov_dlg.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "common/app_settings.h"
#include "common/result_codes.h"
#include "desk/controls/choice_list.h"
#include "desk/controls/image_button.h"
#include "desk/controls/layout_ctrl.h"
#include "desk/controls/skin_image.h"
#include "desk/pages/busy_probe.h"
#include "desk/pages/over_prov_sizes.h"
#include "desk/pages/page_controls.h"
#include "desk/pages/page_widgets.h"
#include "desk/pages/result_dlg.h"
#include "desk/pages/ssd_eligibility.h"
#include "desk/pages/result_messages.h"
#include "desk/shell/string_table.h"
#include "desk/window/focus_keeper.h"
#include "desk/window/page_host.h"
#include "desk/window/page_table.h"
#include "link/carelink.h"

namespace care::desk {

namespace {

// Ids of host texts for the questions, result messages, status lines and captions.
constexpr uint32_t kAskAllocate = 242, kAskRelease = 243, kOtherJobRunning = 246, kSelectSize = 250,
                   kAskAnalyze = 231;
constexpr uint32_t kAllocFailed = 423, kAllocDone = 424, kReleaseFailed = 425, kReleaseDone = 426;
constexpr uint32_t kAnalyzing = 500, kAllocating = 502, kReleasing = 503;
constexpr uint32_t kStopCaption = 510, kAllocateCaption = 520, kReleaseCaption = 521;
constexpr uint32_t kLogTip = 556, kSchedulerTip = 557;
constexpr int kListColumns = 4;
// A letter index outside 0..25, meaning no volume to reselect after a refill.
constexpr int kNoLetter = 255;
// Percents offered in the size combo; 0 is shown as '---' and means no size chosen yet.
constexpr std::array<int, 7> kPercents = {0, 5, 10, 15, 20, 25, 30};

// Arguments of the start request by action: percent taken from the choice
// or 0, allocate, options.
struct StartArgs {
    bool usePercent;
    int allocate, options;
};
// Allocation and the analysis of an unreserved volume pass the chosen percent; release and the
// analysis of a reserved volume pass 0.
constexpr StartArgs kAllocateArgs{true, 1, 9}, kReleaseArgs{false, 0, 1}, kAnalyzeArgs{true, 1, 3},
    kAnalyzeReservedArgs{false, 0, 7};


// Example: 3 gives 'D', and anything outside 0..25 gives '?'.
QChar LetterChar(int letter) { return letter >= 0 && letter < 26 ? QChar('A' + letter) : QChar('?'); }

}  // namespace

// Same shared SSD check as the optimizer page, with the over-provisioning capability flag.
bool CanOverProvision(const DriveArray& drives, int row) {
    return IsEligibleTrimSsd(drives, row, kDriveCanOverProvision);
}

COverProvDlg::COverProvDlg(PageHost& host, QWidget* parent)
    : DeskPage(host, parent), list_(new ChoiceList(this)), partition_(new QComboBox(this)),
      size_(new QComboBox(this)), layout_(new CLayoutCtrl(this)), status_(new QLabel(this)),
      progress_(new QProgressBar(this)), tick_(this, [this](const JobTick& t) { OnTick(t); }) {
    // Free-space query by letter index, held as a replaceable member; an index outside 0..25 gives
    // no answer.
    freeSpace = [](int letter) -> std::optional<platform::DiskFreeSpaceEx> {
        if (letter < 0 || letter >= 26) return std::nullopt;
        return platform::GetDiskFreeSpaceEx(static_cast<char>('A' + letter));
    };
    // The application INI's MultiLine switch gives the longer labels two wrapped lines in taller
    // boxes.
    const bool multiLine = GetAppIniInt("MultiLine") != 0;
    AddPageLabel(host, this,
                  QStringLiteral("The Over Provisioning feature enables reserving free space in the SSD in order to "
                                 "improve performance."),
                  kIdOvpTitle, {44, 10, 488, 40}, true);
    AddPageLabel(host, this, QStringLiteral("Select a &Drive :"), 1054, {44, 66, 200, 17})->setBuddy(list_);
    QLabel* partLabel = AddPageLabel(host, this, QStringLiteral("Select a &Partition :"), 1056, {44, 208, 150, 17});
    partLabel->setBuddy(partition_);
    QLabel* sizeLabel = AddPageLabel(host, this, QStringLiteral("&Over Provisioning Size :"), 1057,
                                      multiLine ? QRect(280, 204, 165, 34) : QRect(280, 208, 154, 17));
    sizeLabel->setWordWrap(multiLine);
    sizeLabel->setBuddy(size_);
    // The order in legend_ is relied on below: [2] is the layout label, and [3] to [5] name the
    // bar's three shares.
    legend_ = {partLabel, sizeLabel,
               AddPageLabel(host, this, QStringLiteral("Layout of Drive :"), 1053, {44, 240, 200, 17}),
               AddPageLabel(host, this, QStringLiteral("Used Area"), 1052, {240, 299, 110, 17}),
               AddPageLabel(host, this, QStringLiteral("Free Area"), 1055, {240, 329, 110, 17}),
               AddPageLabel(host, this, QStringLiteral("Over Provisioning Area"), 1051,
                             multiLine ? QRect(240, 353, 160, 34) : QRect(240, 359, 160, 17))};
    legend_.back()->setWordWrap(multiLine);
    const int swatchIds[3] = {kIdOvpUsedSwatch, kIdOvpFreeSwatch, kIdOvpReservedSwatch};
    for (int i = 0; i < 3; ++i) {
        swatches_[i] = new QLabel(this);
        swatches_[i]->setObjectName(QString::number(swatchIds[i]));
        // Rows sit 30 pixels apart; for i = 1 the free swatch is at y 330 and its texts at 299 +
        // 30 = 329.
        swatches_[i]->setGeometry(220, 300 + 30 * i, 14, 14);
        swatches_[i]->setAutoFillBackground(true);
        // Sizes up to "99999.99 GB" (multi-terabyte drives) and "100%".
        texts_[2 * i] = AddPageLabel(host, this, {}, kIdOvpUsedSize + 2 * i, {400, 299 + 30 * i, 88, 17});
        texts_[2 * i + 1] = AddPageLabel(host, this, {}, kIdOvpUsedPercent + 2 * i, {488, 299 + 30 * i, 44, 17});
    }

    list_->setObjectName(QString::number(kIdOvpList));
    list_->setGeometry(44, 86, 488, 98);
    list_->setFont(host.PageFont());
    // The combo boxes sit centred on the line of their label, a pixel lower.
    for (QComboBox* c : {partition_, size_}) {
        c->setObjectName(QString::number(c == partition_ ? kIdOvpPartition : kIdOvpSize));
        c->setFont(host.PageFont());
        const int h = c->sizeHint().height();
        // Example: with a hint height of 20 the box top is 208 + 8 + 1 - 10 = 207, so a box 20
        // tall spans 207 to 227 around the label's line at 208 to 225.
        c->setGeometry(c == partition_ ? 195 : 435, 208 + 17 / 2 + 1 - h / 2, 70, h);
        c->setEnabled(false);
    }
    // activated fires on a choice by the user, not on setCurrentIndex from the fill functions.
    connect(partition_, &QComboBox::activated, this, &COverProvDlg::OnPartitionChanged);
    connect(size_, &QComboBox::activated, this, &COverProvDlg::OnSizeChanged);
    layout_->setObjectName(QString::number(kIdOvpLayout));
    layout_->setGeometry(44, 258, 488, 28);
    legend_[2]->setBuddy(layout_);
    layout_->SetShareNames(legend_[3]->text(), legend_[4]->text(), legend_[5]->text());
    PlaceStatusAndProgress(*status_, *progress_, host, QStringLiteral("Over Provisioning progress"));
    // The progress bar stays hidden until BeginJob.
    progress_->hide();

    log_ = MakePageButton(this, host, kIdOvpLog, "ImgLogBtnFileName", {44, 465, 32, 26}, {});
    scheduler_ = MakePageButton(this, host, kIdOvpScheduler, "ImgSdlBtnFileName", {76, 465, 33, 26}, {});
    analyze_ = MakePageButton(this, host, kIdOvpAnalyze, "ImgAnalyzeBtnFileName", {379, 465, 74, 26},
                              QStringLiteral("&Analyze"));
    apply_ = MakePageButton(this, host, kIdOvpApply, "ImgAllocBtnFileName", {461, 465, 74, 26},
                            host.Text(kAllocateCaption));
    // The alternate image is Release, which SetApplyMode selects with mode 1.
    apply_->LoadAltImage(SkinPath("ImgReleaseBtnFileName"));
    SetApplyMode(false);
    scheduler_->setEnabled(false);   // over-provisioning has no schedule
    log_->setToolTip(host.Text(kLogTip));
    scheduler_->setToolTip(host.Text(kSchedulerTip));
    connect(log_, &QAbstractButton::clicked, this, &COverProvDlg::OnLog);
    connect(analyze_, &QAbstractButton::clicked, this, &COverProvDlg::OnAnalyze);
    connect(apply_, &QAbstractButton::clicked, this, &COverProvDlg::OnApply);
    apply_->setEnabled(false);
    analyze_->setEnabled(false);

    host.SetupDriveListColumns(*list_, kListColumns);
    const auto& widths = host.Settings().ovpWidth;
    // Saved widths are used when the first two are non-zero.
    if (widths[0] && widths[1])
        for (int c = 0; c < kListColumns; ++c) list_->setColumnWidth(c, widths[c] & 0xFFFF);
    connect(list_->header(), &QHeaderView::sectionResized, this, [this] { SaveColumnWidths(); });
    FillList();
    host.RegisterDriveList(kPageOverProv, list_, &images_, kListOverProv, [this] { OnSelectionChanged(); });
    connect(&host.Events(), &PageHostEvents::DrivesRefreshed, this, [this] { FillList(); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &COverProvDlg::OnSelectionChanged);
    UpdateEligibility();
}

COverProvDlg::~COverProvDlg() {
    tick_.Stop();
    // The widths reached the settings as they changed; the host is gone.
    SSDSVCOverProvExReset();
}

CImageButton* COverProvDlg::Button(int id) const {
    switch (id) {
        case kIdOvpLog: return log_;
        case kIdOvpScheduler: return scheduler_;
        case kIdOvpAnalyze: return analyze_;
        case kIdOvpApply: return apply_;
        default: return nullptr;
    }
}

// Six labels, size then percent for used, free and reserved; any other id gives null.
QLabel* COverProvDlg::Text(int id) const {
    const int i = id - kIdOvpUsedSize;
    return i >= 0 && i < 6 ? texts_[i] : nullptr;
}

void COverProvDlg::FillList() {
    RefillDriveList(Host(), *list_, images_, kListOverProv);
    OnSelectionChanged();
}

int COverProvDlg::SelectedRow() const { return desk::SelectedRow(*list_); }

const OverProvPart* COverProvDlg::SelectedPart() const {
    // parts_ is filled in the combo's order, so the combo index indexes it.
    const int i = partition_->currentIndex();
    return i >= 0 && i < static_cast<int>(parts_.size()) ? &parts_[i] : nullptr;
}

int COverProvDlg::SelectedPercent() const {
    const int i = size_->currentIndex();
    // Gives -1 when the size combo is empty, as it is for a reserved volume.
    return i >= 0 && i < static_cast<int>(sizes_.size()) ? sizes_[i] : -1;
}

bool COverProvDlg::UpdateEligibility() {
    legendEnabled_ = CanOverProvision(Host().Drives(), SelectedRow());
    ShowLayoutLegend(legendEnabled_, legend_, swatches_, *layout_);
    return legendEnabled_;
}

void COverProvDlg::OnSelectionChanged() {
    // The lists already show the selected drive (the drive array was read
    // again, or the list refilled after an operation): the chosen volume,
    // size and an analysis made for them stay. Another drive starts afresh.
    const int row = SelectedRow();
    // The partition list belongs to the selected drive when its first entry has that disk number;
    // an empty list never matches.
    const bool sameDrive = !parts_.empty() && row >= 0 && row < static_cast<int>(Host().Drives().size()) &&
                           Host().Drives()[row].reply.info.diskNumber == parts_.front().disk;
    if (sameDrive) {
        UpdateEligibility();
        return;
    }
    ResetForDrive(kNoLetter);
}

void COverProvDlg::ResetAfterJob() { ResetForDrive(kNoLetter); }

// Eligibility is refreshed even during a job, but the service reset and refill wait for
// OnJobEnded.
void COverProvDlg::ResetForDrive(int letterToSelect) {
    const bool eligible = UpdateEligibility();
    if (jobStarted_) return;   // the job's end sets the lists up
    SSDSVCOverProvExReset();
    analysed_ = analysedForRelease_ = false;
    layout_->ClearLayout();
    apply_->setEnabled(eligible);
    // An eligible drive with no offered volume leaves Apply disabled and in Allocate mode.
    if (!RefillLists(eligible, letterToSelect)) {
        apply_->setEnabled(false);
        SetApplyMode(false);
    }
}

// Returns the size of the reservation file named by SSDOverProv in the application INI, at the
// volume's mount point. It is 0 when the name is empty or contains a slash, the volume or file is
// missing, or the size cannot be read. A non-zero size marks the volume as reserved.
uint64_t COverProvDlg::ReservationSize(int letter) const {
    const std::string name = GetAppIniString("SSDOverProv");
    if (name.empty() || name.find('/') != std::string::npos) return 0;
    const auto volume = platform::FindVolume(static_cast<char>('A' + letter));
    if (!volume) return 0;
    std::error_code ec;
    const std::filesystem::path file = volume->mountPoint / name;
    // Only a regular file counts, never what a link points to.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) return 0;
    // file_size with an error_code does not throw; a set code gives 0.
    const uint64_t size = std::filesystem::file_size(file, ec);
    return ec ? 0 : size;
}

// Appends the offered volumes of the selected drive to both parts_ and the combo, which
// RefillLists clears first; false when none is offered.
bool COverProvDlg::FillPartitionList(int letterToSelect) {
    const int row = SelectedRow();
    if (row < 0 || row >= static_cast<int>(Host().Drives().size())) return false;
    const auto& reply = Host().Drives()[row].reply;
    int select = 0;
    // The volume count is clamped to the reply's volume array.
    const int count = std::clamp(int32_t{reply.volumeCount}, 0, kReplyMaxVolumes);
    for (int i = 0; i < count; ++i) {
        const auto& v = reply.volumes[i];
        // Only NTFS volumes with a drive letter are listed.
        if (v.fileSystem != kFsNtfs || v.letterIndex < 0 || v.letterIndex >= 26) continue;
        OverProvPart part{reply.info.diskNumber, v.letterIndex, false, 0};
        part.reservedBytes = ReservationSize(v.letterIndex);
        part.reserved = part.reservedBytes != 0;
        const auto space = freeSpace(v.letterIndex);
        // A failed free-space query counts as 0 free bytes for IsOverProvOffered.
        if (!IsOverProvOffered(part.reserved, space ? space->freeBytesAvailable : 0)) continue;
        // The requested letter picks the selection; when it is absent, the first entry stays
        // selected.
        if (part.letter == letterToSelect) select = static_cast<int>(parts_.size());
        parts_.push_back(part);
        partition_->addItem(QStringLiteral("%1:").arg(LetterChar(part.letter)));
    }
    if (parts_.empty()) return false;
    partition_->setCurrentIndex(select);
    partition_->setEnabled(true);
    return true;
}

// A reserved volume gets no sizes and puts Apply in Release mode. An unreserved volume with more
// than kOverProvMinAvailable free bytes gets the seven choices starting at '---'.
void COverProvDlg::FillSizeList() {
    size_->setEnabled(false);
    size_->clear();
    sizes_.clear();
    SetApplyMode(false);
    const OverProvPart* part = SelectedPart();
    if (!part) return;
    if (part->reserved) {
        SetApplyMode(true);
        return;
    }
    const auto space = freeSpace(part->letter);
    if (!space || space->freeBytesAvailable <= kOverProvMinAvailable) return;
    for (int p : kPercents) {
        size_->addItem(p == 0 ? QStringLiteral("---") : QStringLiteral("%1 %").arg(p));
        sizes_.push_back(p);
    }
    size_->setCurrentIndex(0);
    size_->setEnabled(true);
}

// Both combos and the vectors behind them are cleared together, so indexes stay aligned. Returns
// false only when an eligible drive has no offered volume; an ineligible drive returns true with
// empty lists.
bool COverProvDlg::RefillLists(bool eligible, int letterToSelect) {
    parts_.clear();
    sizes_.clear();
    partition_->clear();
    size_->clear();
    partition_->setEnabled(false);
    size_->setEnabled(false);
    bool ok = true;
    if (eligible) {
        ok = FillPartitionList(letterToSelect);
        if (ok) FillSizeList();
    }
    UpdateSizeTexts();
    // lastPartition_ lets OnPartitionChanged ignore choosing the same volume again.
    lastPartition_ = partition_->currentIndex();
    return ok;
}

// Analysis needs an eligible drive, a selected volume, and either a reservation to check or sizes
// to choose from.
bool COverProvDlg::AnalyzeAllowed() const {
    const OverProvPart* part = SelectedPart();
    return legendEnabled_ && part && (part->reserved || !sizes_.empty());
}

// Texts and legend shares are cleared first, so each early return leaves them blank and Analyze
// disabled.
void COverProvDlg::UpdateSizeTexts() {
    analyze_->setEnabled(false);
    for (QLabel* t : texts_) t->clear();
    layout_->SetLegendShares(std::nullopt);
    const OverProvPart* part = SelectedPart();
    if (!part) return;
    const auto space = freeSpace(part->letter);
    if (!space) return;
    if (!part->reserved && sizes_.empty()) return;
    // While no size is chosen, SelectedPercent's -1 is passed as 0.
    const OverProvSizes s = ComputeOverProvSizes(space->totalBytes, space->freeBytesAvailable, part->reserved,
                                                 part->reservedBytes, std::max(SelectedPercent(), 0));
    analyze_->setEnabled(AnalyzeAllowed());
    const uint64_t bytes[3] = {s.used, s.free, s.reserved};
    const int percents[3] = {s.usedPercent, s.freePercent, s.reservedPercent};
    for (int i = 0; i < 3; ++i) {
        texts_[2 * i]->setText(Host().CapacityText(bytes[i]));
        texts_[2 * i + 1]->setText(QStringLiteral("%1%").arg(percents[i]));
    }
    // The bar is heard with the shares its legend shows.
    layout_->SetLegendShares(std::array<int, 3>{percents[0], percents[1], percents[2]});
}

// Image mode 1 shows Release and mode 0 shows Allocate; releaseMode_ records which is shown.
void COverProvDlg::SetApplyMode(bool release) {
    releaseMode_ = release;
    apply_->setText(Host().Text(release ? kReleaseCaption : kAllocateCaption));
    apply_->SetImageMode(release ? 1 : 0);
    apply_->update();
}

void COverProvDlg::OnPartitionChanged(int index) {
    if (index == lastPartition_) return;
    FillSizeList();
    UpdateSizeTexts();
    lastPartition_ = index;
    // A new volume invalidates the map and any analysis held in the service.
    layout_->ClearLayout();
    SSDSVCOverProvExReset();
    analysed_ = analysedForRelease_ = false;
}

// Any size change drops the analysis and map made for the previous size.
void COverProvDlg::OnSizeChanged(int) {
    layout_->ClearLayout();
    SSDSVCOverProvExReset();
    analysed_ = analysedForRelease_ = false;
    UpdateSizeTexts();
}

bool COverProvDlg::RefuseWhileOtherJob() {
    int status[7] = {};
    // A status the service cannot give counts as a job running.
    if (Succeeded(SSDSVCTrimGetStatus(status)) && status[1] == host::kJobIdle) return false;
    Host().Services().messages.Show(Host().Window(), Host().Text(kOtherJobRunning), MessageIcon::Error);
    return true;
}

// Locks the host's main buttons and the page's controls for the job; jobStarted_ makes OnTick
// follow the job and ResetForDrive wait.
void COverProvDlg::BeginJob() {
    jobStarted_ = true;
    Host().EnableMainButtons(false);
    status_->clear();
    analyze_->setEnabled(false);
    partition_->setEnabled(false);
    size_->setEnabled(false);
    list_->setEnabled(false);
    // The letter lets OnJobEnded reselect the same volume after refilling the lists.
    jobLetter_ = SelectedPart()->letter;
    progress_->setValue(0);
    progress_->show();
}

// A start the service refused: back to idle with the controls enabled.
void COverProvDlg::EndRefusedStart() {
    jobStarted_ = false;
    Host().EnableMainButtons(true);
    apply_->setEnabled(true);
    partition_->setEnabled(true);
    // The size combo comes back only when it has entries.
    size_->setEnabled(!sizes_.empty());
    list_->setEnabled(true);
    progress_->hide();
    analyze_->setEnabled(AnalyzeAllowed());
}

void COverProvDlg::OnApply() {
    if (jobStarted_) {   // an analysis runs: the button is Stop
        SSDSVCTrimCancel();
        layout_->ClearLayout();
        return;
    }
    // A new apply clears the analysis flags, so ShowResultMessage reports this job's result.
    analysed_ = analysedForRelease_ = false;
    const OverProvPart* part = SelectedPart();
    if (SelectedRow() < 0 || !part) return;
    jobLetter_ = kNoLetter;
    // A reserved volume is released; otherwise the chosen percent is allocated. A percent of -1
    // means there is no size list, and 0 means '---' is still selected.
    const bool release = part->reserved;
    const int percent = SelectedPercent();
    MessageSeam& seam = Host().Services().messages;
    if (!release) {
        if (percent < 0) return;
        if (percent == 0) {
            seam.Show(Host().Window(), Host().Text(kSelectSize), MessageIcon::Error);
            return;
        }
    }
    // Busy probe before the question, then again after it together with the service's own job
    // state, since the modal question let time pass.
    if (RefuseWhenBusy(Host())) return;
    allocate_ = !release;
    if (seam.Show(Host().Window(), Host().Text(release ? kAskRelease : kAskAllocate), MessageIcon::Question,
                  MessageButtons::YesNo) != IDYES)
        return;
    apply_->setEnabled(false);
    analyze_->setEnabled(false);
    auto enableBoth = [this] {
        apply_->setEnabled(true);
        analyze_->setEnabled(true);
    };
    if (RefuseWhenBusy(Host()) || RefuseWhileOtherJob()) {
        enableBoth();
        return;
    }
    // A release drops the map and the service's analysis state before it starts.
    if (release) {
        layout_->ClearLayout();
        SSDSVCOverProvExReset();
    }
    BeginJob();   // Apply stays disabled for the whole job: it cannot be stopped
    const StartArgs a = release ? kReleaseArgs : kAllocateArgs;
    const int result = SSDSVCOverProvEx(part->disk, part->letter, a.usePercent ? percent : 0, a.allocate, a.options);
    if (Succeeded(result)) {
        tick_.MarkStarted();
        return;
    }
    // allocate_ picks between the allocation and release texts.
    ShowResultMessage(result, allocate_);
    EndRefusedStart();
}

void COverProvDlg::OnAnalyze() {
    const OverProvPart* part = SelectedPart();
    if (SelectedRow() < 0 || !part) return;
    const int percent = SelectedPercent();
    MessageSeam& seam = Host().Services().messages;
    if (!part->reserved) {
        jobLetter_ = kNoLetter;
        if (percent < 0) return;
        if (percent == 0) {
            seam.Show(Host().Window(), Host().Text(kSelectSize), MessageIcon::Error);
            return;
        }
    }
    if (RefuseWhenBusy(Host())) return;
    // The messages of an analysis use the allocation texts.
    allocate_ = true;
    if (RefuseWhileOtherJob()) return;
    if (seam.Show(Host().Window(), Host().Text(kAskAnalyze), MessageIcon::Question, MessageButtons::YesNo) != IDYES)
        return;
    apply_->setEnabled(false);
    analyze_->setEnabled(false);
    if (RefuseWhenBusy(Host())) {
        apply_->setEnabled(true);
        analyze_->setEnabled(true);
        return;
    }
    int status[7] = {};
    if (Succeeded(SSDSVCTrimGetStatus(status)) && status[6]) SSDSVCOverProvExReset();
    BeginJob();
    // During an analysis Apply doubles as Stop: it is re-enabled after the start request, and
    // OnApply cancels while jobStarted_ is set.
    apply_->setText(Host().Text(kStopCaption));
    const StartArgs a = part->reserved ? kAnalyzeReservedArgs : kAnalyzeArgs;
    const int result = SSDSVCOverProvEx(part->disk, part->letter, a.usePercent ? percent : 0, a.allocate, a.options);
    apply_->setEnabled(true);
    FocusIfShown(*apply_);
    if (Succeeded(result)) {
        tick_.MarkStarted();
        // analysed_ keeps ShowResultMessage quiet on success and has OnJobEnded keep the volume
        // and size choices.
        analysed_ = true;
        analysedForRelease_ = part->reserved;
        return;
    }
    ShowResultMessage(result, true);
    // A refused analysis restores the Apply caption and image for the volume.
    SetApplyMode(part->reserved);
    EndRefusedStart();
}

void COverProvDlg::FetchLayout() {
    FetchServiceLayout(*layout_, &SSDSVCOverProvExLayout);
}

void COverProvDlg::OnTick(const JobTick& t) {
    // A ready map is fetched even for a job this page did not start.
    if (t.now.overProvLayoutReady && !layout_->Valid()) FetchLayout();
    if (!jobStarted_) return;
    const auto running = [&](uint32_t textId, bool withLetter) {
        // The status text changes only when the state changes; the percent updates every tick.
        if (t.last.state != t.now.state) {
            QString text = Host().Text(textId);
            if (withLetter) text.replace(QStringLiteral("%c"), LetterChar(t.now.letter));
            status_->setText(text);
        }
        progress_->setValue(std::clamp(int32_t{t.now.percent}, 0, 100));
    };
    switch (t.now.state) {
        case host::kJobOverProvRelease: running(kReleasing, false); break;
        case host::kJobOverProvAllocate: running(kAllocating, false); break;
        case host::kJobOverProvAnalysis: running(kAnalyzing, true); break;
        case host::kJobIdle:
            // jobEnded is reported once, on the first idle tick after MarkStarted.
            if (t.jobEnded) OnJobEnded();
            break;
        default: break;
    }
}

void COverProvDlg::OnJobEnded() {
    jobStarted_ = false;
    int result[3] = {0, 0, 0};
    SSDSVCOverProvGetResult(result);
    // The first entry of the result is the job's result code.
    const int code = result[0];
    if (Succeeded(code)) progress_->setValue(100);
    ShowResultMessage(code, allocate_);
    apply_->setEnabled(true);
    if (!Succeeded(code)) layout_->ClearLayout();
    const OverProvPart* part = SelectedPart();
    // After an analysis the volume and size choices stay and only the controls reopen. After an
    // allocation or release the lists are rebuilt, reselecting the job's volume letter, since the
    // reservation changed.
    if (analysed_ && part) {
        partition_->setEnabled(true);
        if (part->reserved) {
            SetApplyMode(true);
        } else {
            size_->setEnabled(true);
            SetApplyMode(false);
        }
        analysedForRelease_ = false;
        analyze_->setEnabled(AnalyzeAllowed());
    } else {
        analysed_ = false;
        if (!RefillLists(UpdateEligibility(), jobLetter_)) apply_->setEnabled(false);
    }
    status_->clear();
    Host().EnableMainButtons(true);
    list_->setEnabled(true);
    FocusIfShown(*list_);
    progress_->setValue(0);
    progress_->hide();
    jobLetter_ = kNoLetter;
}

// Example with analysed_ set: code 100 leaves 0 and shows nothing. Code 102 leaves 2 (a user
// stop), clears analysed_ and shows nothing. Code 105 clears it and shows the failure text.
// Without analysed_, success shows the done text, and failure shows the failed text followed by
// the code's message.
void COverProvDlg::ShowResultMessage(int code, bool allocate) {
    if (analysed_) {
        if (code % 100 == 0) return;
        analysed_ = false;
        if (code % 100 == 2) return;
    }
    QString text;
    if (Succeeded(code)) {
        text = Host().Text(allocate ? kAllocDone : kReleaseDone);
    } else {
        text = Host().Text(allocate ? kAllocFailed : kReleaseFailed) +
               ResultMessageText(Host().Services().strings, code);
    }
    Host().Services().messages.Show(Host().Window(), text, SeverityIcon(ResultCodeToMessageId(code).severity));
}

void COverProvDlg::OnLog() {
    // Through OpenDialog, so no second page dialog stacks on this one.
    tick_.OpenDialog([this] {
        CResultDlg dlg(Host(), kLogFilterOverProv, Host().Window());
        dlg.exec();
    });
}

// Stores the raw widths; the constructor reads them back through their low 16 bits.
void COverProvDlg::SaveColumnWidths() {
    auto& widths = Host().Settings().ovpWidth;
    for (int c = 0; c < kListColumns; ++c) widths[c] = list_->columnWidth(c);
}

}  // namespace care::desk
