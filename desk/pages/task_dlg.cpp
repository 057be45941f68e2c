/*
 * Builds and runs the scheduler dialog, whose controls hold one drive's stored schedule record at
 * a time. Choosing a schedulable row reads its record through SSDGetScheduleEx into the controls
 * and keeps a copy in stored_. Leaving that row or task compares the controls with the copy and
 * asks before writing through SSDSetScheduleEx. driveRow_ and loaded_ tell which row the controls
 * hold, and TaskInForce picks the record read or written. OK writes without asking, and both OK
 * and Cancel save the column widths.
 */
#include "desk/pages/task_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>

#include "desk/controls/accessible_names.h"
#include "desk/controls/choice_list.h"
#include "desk/window/page_host.h"
#include "desk/window/schedule_display.h"
#include "planner/careplanner.h"

namespace care::desk {

namespace {

constexpr uint32_t kAskSave = 237;
constexpr uint32_t kCaption = 557;                        // "Scheduler"
constexpr uint32_t kOptimizerTask = 650, kScanTask = 651;
constexpr uint32_t kFirstWeekday = 150, kFirstWeek = 160;
constexpr int kListColumns = 4;
constexpr int kListHeight = 150;
// Word 128 starts at byte 128 × 2 = 256 of the identify bytes, and bit 2 of the word lies in that
// first byte, hence the 0x04 mask below.
constexpr std::size_t kSecurityWordByte = 128 * 2;       // IDENTIFY word 128 bit 2: locked
constexpr int kDefaultHour = 12;

}  // namespace

// All three tests must pass, so a locked drive is refused even when it can both trim and scan.
bool IsSchedulableDrive(const _DRIVE_INFO_EX& drive) {
    const _DRIVE_INFO& d = drive.reply.info;
    if (d.identify[kSecurityWordByte] & 0x04) return false;
    if (d.listIndex == 0) return false;
    return (d.flags & (kDriveCanTrim | kDriveCanScan)) != 0;
}

// A rotating drive is scan-only even when it reports trim, and a drive without the trim flag is
// scan-only whatever else it reports.
bool IsScanOnlyDrive(const _DRIVE_INFO_EX& drive) {
    const uint32_t flags = drive.reply.info.flags;
    return (flags & kDriveRotating) || !(flags & kDriveCanTrim);
}

bool IsScheduleChanged(const SSDSCHEDULE_INFO& shown, const SSDSCHEDULE_INFO& stored) {
    if (shown.Frequency != stored.Frequency || shown.RunIfMissed != stored.RunIfMissed ||
        shown.Enabled != stored.Enabled || shown.Hour != stored.Hour || shown.Minute != stored.Minute)
        return true;
    // The frequency-specific fields count only once the common five match. Two daily records
    // (Frequency 0) that differ only in Weekday are unchanged, while weekly ones (Frequency 1)
    // with Weekday 2 and 3 differ. ReadScheduleFromControls leaves those fields at zero where they
    // don't apply.
    if (stored.Frequency == 1) return shown.Weekday != stored.Weekday;
    if (stored.Frequency == 2) return shown.Weekday != stored.Weekday || shown.Week != stored.Week;
    return false;
}

// Any taskKind other than kTaskScan becomes kTaskOptimize, so taskKind_ is always 0 or 1 and
// indexes the task combo box. The signals are connected before the first row is selected, so
// selecting it runs OnRowChanged and loads the schedule. A row out of range leaves the defaults
// and OK disabled.
CTaskDlg::CTaskDlg(PageHost& host, int row, int taskKind, QWidget* parent)
    : QDialog(parent), host_(host), list_(new ChoiceList(this)), task_(new QComboBox(this)),
      scanOnlyTask_(new QComboBox(this)), week_(new QComboBox(this)), weekday_(new QComboBox(this)),
      enabled_(new QCheckBox(QStringLiteral("&Enabled this schedule"), this)),
      runIfMissed_(new QCheckBox(QStringLiteral("&If task did not run at the scheduled time, runs upon being active."),
                                 this)),
      frequencyGroup_(new QButtonGroup(this)), time_(new QTimeEdit(this)),
      ok_(new QPushButton(QStringLiteral("&OK"), this)), taskKind_(taskKind == kTaskScan ? kTaskScan : kTaskOptimize) {
    setWindowTitle(host.Text(kCaption));
    const char* frequencyTexts[] = {"D&aily", "&Weekly", "&Monthly"};
    const int frequencyIds[] = {kIdTaskDaily, kIdTaskWeekly, kIdTaskMonthly};
    // The group ids 0, 1 and 2 are the record's Frequency values, so a toggled id goes straight to
    // ShowFrequencyControls.
    for (int i = 0; i < 3; ++i) {
        frequency_[i] = new QRadioButton(QString::fromUtf8(frequencyTexts[i]), this);
        frequency_[i]->setObjectName(QString::number(frequencyIds[i]));
        frequencyGroup_->addButton(frequency_[i], i);
    }
    list_->setObjectName(QString::number(kIdTaskList));
    task_->setObjectName(QString::number(kIdTaskCombo));
    scanOnlyTask_->setObjectName(QString::number(kIdTaskScanOnlyCombo));
    enabled_->setObjectName(QString::number(kIdTaskEnabled));
    week_->setObjectName(QString::number(kIdTaskWeek));
    weekday_->setObjectName(QString::number(kIdTaskWeekday));
    time_->setObjectName(QString::number(kIdTaskTime));
    runIfMissed_->setObjectName(QString::number(kIdTaskRunIfMissed));
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    auto* driveLabel = new QLabel(QStringLiteral("Select a &Drive :"), this);
    driveLabel->setBuddy(list_);
    taskLabel_ = new QLabel(QStringLiteral("&Schedule Task :"), this);
    taskLabel_->setBuddy(task_);
    weekLabel_ = new QLabel(QStringLiteral("Wee&k: "), this);
    weekLabel_->setBuddy(week_);
    weekdayLabel_ = new QLabel(QStringLiteral("Weekly Da&y: "), this);
    weekdayLabel_->setBuddy(weekday_);
    timeLabel_ = new QLabel(QStringLiteral("&Time of execution:"), this);
    timeLabel_->setBuddy(time_);
    auto* noRights = new QLabel(
        QStringLiteral("Cannot modify the schedule, because you do not have Administrator privilege."), this);
    noRights->hide();

    auto* grid = new QGridLayout(this);
    grid->addWidget(driveLabel, 0, 0, 1, 4);
    grid->addWidget(list_, 1, 0, 1, 4);
    grid->addWidget(taskLabel_, 2, 0);
    grid->addWidget(task_, 2, 1);
    // Both task combo boxes share this cell, and SetScanOnlyMode shows exactly one of them.
    grid->addWidget(scanOnlyTask_, 2, 1);
    grid->addWidget(enabled_, 3, 0, 1, 4);
    for (int i = 0; i < 3; ++i) grid->addWidget(frequency_[i], 4, i);
    grid->addWidget(weekLabel_, 5, 0);
    grid->addWidget(week_, 5, 1);
    grid->addWidget(weekdayLabel_, 5, 2);
    grid->addWidget(weekday_, 5, 3);
    grid->addWidget(timeLabel_, 6, 0);
    grid->addWidget(time_, 6, 1);
    grid->addWidget(runIfMissed_, 7, 0, 1, 4);
    grid->addWidget(noRights, 8, 0, 1, 4);
    grid->addWidget(ok_, 9, 2);
    grid->addWidget(cancel, 9, 3);
    resize(560, 420);

    scanOnlyTask_->addItem(host.Text(kScanTask));
    scanOnlyTask_->setCurrentIndex(0);
    task_->addItem(host.Text(kOptimizerTask));
    task_->addItem(host.Text(kScanTask));
    task_->setCurrentIndex(taskKind_);
    for (int i = 0; i < 4; ++i) week_->addItem(host.Text(kFirstWeek + i));
    for (int i = 0; i < 7; ++i) weekday_->addItem(host.Text(kFirstWeekday + i));
    week_->setCurrentIndex(0);
    weekday_->setCurrentIndex(0);
    time_->setDisplayFormat(QStringLiteral("AP h:mm"));

    SetDefaults();
    taskLabel_->setEnabled(false);
    task_->setEnabled(false);
    list_->setMinimumHeight(kListHeight);
    host.SetupDriveListColumns(*list_, kListColumns);
    host.FillDriveList(*list_, images_, kListOptimize + taskKind_);
    ok_->setEnabled(false);
    const auto& widths = host.Settings().sdlWidth;
    // Saved widths are used only when all four are nonzero. Only the low 16 bits of each value are
    // taken as the width.
    savedWidths_ = widths[0] && widths[1] && widths[2] && widths[3];
    if (savedWidths_)
        for (int c = 0; c < kListColumns; ++c) list_->setColumnWidth(c, widths[c] & 0xFFFF);

    connect(list_, &QTreeWidget::currentItemChanged, this, &CTaskDlg::OnRowChanged);
    // The controls follow the frequency chosen however it was chosen.
    connect(frequencyGroup_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) ShowFrequencyControls(id);
    });
    connect(enabled_, &QCheckBox::toggled, this, &CTaskDlg::EnableScheduleControls);
    // activated fires only on the user's choice, not on setCurrentIndex, so the resets made in
    // code don't re-enter OnTaskChanged.
    connect(task_, &QComboBox::activated, this, &CTaskDlg::OnTaskChanged);
    connect(ok_, &QPushButton::clicked, this, &CTaskDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CTaskDlg::reject);

    SetScanOnlyMode(row);
    if (row >= 0 && row < list_->topLevelItemCount()) {
        list_->setCurrentItem(list_->topLevelItem(row));
        list_->topLevelItem(row)->setSelected(true);
    }
    NameWidgetsAfterTheirLabels(*this);
}

// List rows index host_.Drives() directly, so no selection (-1) or a row past the end counts as
// unschedulable.
bool CTaskDlg::Schedulable(int row) const {
    const auto& drives = host_.Drives();
    return row >= 0 && row < static_cast<int>(drives.size()) && IsSchedulableDrive(drives[row]);
}

std::string CTaskDlg::Serial(int row) const {
    const auto& serial = host_.Drives()[row].reply.info.serial;
    // strnlen stops at the field's size, so a serial that fills the field without a NUL still
    // stays within it.
    return std::string(serial, strnlen(serial, sizeof serial));
}

void CTaskDlg::SetScanOnlyMode(int row) {
    const auto& drives = host_.Drives();
    scanOnly_ = row >= 0 && row < static_cast<int>(drives.size()) && IsScanOnlyDrive(drives[row]);
    scanOnlyTask_->setVisible(scanOnly_);
    scanOnlyTask_->setEnabled(scanOnly_);
    task_->setVisible(!scanOnly_);
    task_->setEnabled(!scanOnly_);
    // The label names the task combo box that shows.
    taskLabel_->setBuddy(scanOnly_ ? scanOnlyTask_ : task_);
}

void CTaskDlg::SetDefaults() {
    time_->setTime(QTime(kDefaultHour, 0, 0));
    enabled_->setChecked(false);
    enabled_->setEnabled(false);
    runIfMissed_->setChecked(false);
    frequency_[0]->setChecked(true);
    ShowFrequencyControls(0);
    task_->setCurrentIndex(taskKind_);
    EnableScheduleControls(false);
}

// Task must be set before the read, as it picks which record is filled. The controls get bounded
// values: a Frequency outside 0-2 shows as daily, an index past a combo box's items shows its
// first, and Hour 25 shows as 1.
void CTaskDlg::LoadSchedule(const std::string& serial, int task) {
    SSDSCHEDULE_INFO_EX record{};
    record.Task = task;
    SSDGetScheduleEx(serial.c_str(), &record);
    stored_ = record;
    const SSDSCHEDULE_INFO& s = record.Schedule;
    const int frequency = s.Frequency >= 0 && s.Frequency <= 2 ? s.Frequency : 0;
    ShowFrequencyControls(frequency);
    enabled_->setChecked(s.Enabled != 0);
    // setChecked emits toggled only on a change, so this call also covers a box already in the
    // loaded state.
    EnableScheduleControls(enabled_->isChecked());
    frequency_[frequency]->setChecked(true);
    week_->setCurrentIndex(s.Week < week_->count() ? s.Week : 0);
    weekday_->setCurrentIndex(s.Weekday < weekday_->count() ? s.Weekday : 0);
    runIfMissed_->setChecked(s.RunIfMissed != 0);
    time_->setTime(QTime(s.Hour % 24, s.Minute % 60, 0));
}

// Frequency is read monthly first, then weekly, else daily. Fields that don't apply stay zero from
// the value-initialised record.
SSDSCHEDULE_INFO_EX CTaskDlg::ReadScheduleFromControls() const {
    SSDSCHEDULE_INFO_EX r{};
    r.Task = TaskInForce();
    SSDSCHEDULE_INFO& s = r.Schedule;
    s.Frequency = frequency_[2]->isChecked() ? 2 : frequency_[1]->isChecked() ? 1 : 0;
    s.Enabled = enabled_->isChecked() ? 1 : 0;
    s.RunIfMissed = runIfMissed_->isChecked() ? 1 : 0;
    s.Hour = static_cast<uint16_t>(time_->time().hour());
    s.Minute = static_cast<uint16_t>(time_->time().minute());
    if (s.Frequency >= 1) s.Weekday = static_cast<uint16_t>(weekday_->currentIndex());
    if (s.Frequency == 2) s.Week = static_cast<uint16_t>(week_->currentIndex());
    return r;
}

// Returns without asking when no schedulable row is loaded or nothing differs. On Yes it writes
// the record and re-reads stored_, with Task set first so the same record comes back. On No it
// reloads the stored record, dropping the edits.
void CTaskDlg::ConfirmSaveChanges() {
    if (driveRow_ < 0 || !Schedulable(driveRow_)) return;
    SSDSCHEDULE_INFO_EX shown = ReadScheduleFromControls();
    if (!IsScheduleChanged(shown.Schedule, stored_.Schedule)) return;
    const std::string serial = Serial(driveRow_);
    if (host_.Services().messages.Show(this, host_.Text(kAskSave), MessageIcon::Question, MessageButtons::YesNo) ==
        IDYES) {
        SSDSetScheduleEx(serial.c_str(), &shown);
        stored_.Task = shown.Task;
        SSDGetScheduleEx(serial.c_str(), &stored_);
    } else {
        LoadSchedule(serial, stored_.Task);
    }
}

void CTaskDlg::OnRowChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    // Qt cannot veto a row change, so the question is asked as the row
    // changes, about the row being left.
    if (loaded_ && previous && list_->indexOfTopLevelItem(previous) == driveRow_) {
        loaded_ = false;
        ConfirmSaveChanges();
        UpdateScheduleColumn();
    }
    const int row = current ? list_->indexOfTopLevelItem(current) : -1;
    SetScanOnlyMode(row);
    driveRow_ = -1;
    loaded_ = false;
    const bool schedulable = Schedulable(row);
    EnableScheduleControls(schedulable);
    ok_->setEnabled(schedulable);
    taskLabel_->setEnabled(schedulable);
    // Overrides SetScanOnlyMode's enabling, so the task box is usable only for a schedulable drive
    // that isn't scan-only.
    task_->setEnabled(schedulable && !scanOnly_);
    if (schedulable) {
        loaded_ = true;
        driveRow_ = row;
        LoadSchedule(Serial(row), TaskInForce());
    } else {
        SetDefaults();
    }
    // Set last, after SetDefaults disabled it, so a schedulable drive's Enabled box can be ticked
    // even when its schedule is off.
    enabled_->setEnabled(schedulable);
}

// The combo box's index is a TaskKind value. The question is asked before taskKind_ changes, so it
// concerns the task being left. Without a schedulable row the box returns to the current task.
void CTaskDlg::OnTaskChanged(int index) {
    if (index == taskKind_) return;
    ConfirmSaveChanges();
    if (driveRow_ >= 0 && Schedulable(driveRow_)) {
        taskKind_ = index;
        LoadSchedule(Serial(driveRow_), TaskInForce());
    } else {
        task_->setCurrentIndex(taskKind_);
    }
    UpdateScheduleColumn();
}

void CTaskDlg::UpdateScheduleColumn() {
    UpdateScheduleDisplay(*list_, host_.Drives(), taskKind_, host_.Services().strings, StoreScheduleReader());
}

// Frequency 0 hides both, 1 shows the weekday, and 2 shows the week and the weekday.
void CTaskDlg::ShowFrequencyControls(int frequency) {
    weekLabel_->setVisible(frequency == 2);
    week_->setVisible(frequency == 2);
    weekLabel_->setEnabled(frequency == 2);
    weekdayLabel_->setVisible(frequency >= 1);
    weekday_->setVisible(frequency >= 1);
    weekdayLabel_->setEnabled(frequency >= 1);
}

// The Enabled box is left out so it stays usable to turn the schedule back on.
void CTaskDlg::EnableScheduleControls(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{weekLabel_, weekdayLabel_, timeLabel_, week_, weekday_,
                                                       runIfMissed_, time_, frequency_[0], frequency_[1],
                                                       frequency_[2]})
        w->setEnabled(on);
}

void CTaskDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Without saved widths the columns share the list's width, known only
    // once the dialog is laid out.
    if (savedWidths_) return;
    // This makes the even split happen only on the first show.
    savedWidths_ = true;
    // A 600-pixel viewport gives four columns of 150 each, and max keeps each at least 1 pixel
    // wide.
    const int width = std::max(1, list_->viewport()->width() / kListColumns);
    for (int c = 0; c < kListColumns; ++c) list_->setColumnWidth(c, width);
}

// Runs on both OK and Cancel, and the constructor reads these widths back the next time the dialog
// opens.
void CTaskDlg::StoreColumnWidths() {
    auto& widths = host_.Settings().sdlWidth;
    for (int c = 0; c < kListColumns; ++c) widths[c] = list_->columnWidth(c);
}

// OK writes without comparing or asking, then re-reads stored_. With no schedulable row nothing is
// written.
void CTaskDlg::accept() {
    if (driveRow_ >= 0 && Schedulable(driveRow_)) {
        SSDSCHEDULE_INFO_EX record = ReadScheduleFromControls();
        const std::string serial = Serial(driveRow_);
        SSDSetScheduleEx(serial.c_str(), &record);
        stored_.Task = record.Task;
        SSDGetScheduleEx(serial.c_str(), &stored_);
    }
    StoreColumnWidths();
    QDialog::accept();
}

void CTaskDlg::reject() {
    StoreColumnWidths();
    QDialog::reject();
}

}  // namespace care::desk
