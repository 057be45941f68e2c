// The modal "Scheduler" dialog: edits, for one drive at a time, the stored
// schedule of the optimizer or of the diagnostic scan. Opened from the
// optimizer and scan pages' Scheduler buttons through their poll tick's
// OpenDialog:
//   CTaskDlg dlg(host, selectedRow, kTaskOptimize, host.Window());
// OK writes the shown schedule; Cancel never writes. Switching rows or
// tasks with unsaved edits asks message 237 first.
#pragma once

#include <QDialog>

#include <string>

#include "desk/window/drive_list_fill.h"
#include "planner/schedule_record.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace care::desk {

class PageHost;

enum TaskKind { kTaskOptimize = 0, kTaskScan = 1 };
enum TaskControlId {
    kIdTaskList = 1007, kIdTaskCombo = 1036, kIdTaskScanOnlyCombo = 1037, kIdTaskEnabled = 1038,
    kIdTaskDaily = 1026, kIdTaskWeekly = 1027, kIdTaskMonthly = 1028, kIdTaskWeek = 1029, kIdTaskWeekday = 1033,
    kIdTaskTime = 1030, kIdTaskRunIfMissed = 1022,
};

// Whether a schedule may be set for the drive: listed, not locked, and
// allowed to be optimised or scanned.
bool IsSchedulableDrive(const _DRIVE_INFO_EX& drive);
// Whether only the scan can be scheduled for it (rotating, or not allowed
// to be optimised).
bool IsScanOnlyDrive(const _DRIVE_INFO_EX& drive);
// Whether `shown` differs from `stored` in what the user can edit; the
// weekday counts for weekly and monthly schedules, the week for monthly.
bool IsScheduleChanged(const SSDSCHEDULE_INFO& shown, const SSDSCHEDULE_INFO& stored);

class CTaskDlg : public QDialog {
    Q_OBJECT

public:
    CTaskDlg(PageHost& host, int row, int taskKind, QWidget* parent = nullptr);

    SSDSCHEDULE_INFO_EX ReadScheduleFromControls() const;
    const SSDSCHEDULE_INFO_EX& StoredSchedule() const { return stored_; }
    int DriveRow() const { return driveRow_; }
    bool ScanOnly() const { return scanOnly_; }

    QTreeWidget* List() const { return list_; }
    QComboBox* TaskCombo() const { return task_; }
    QComboBox* ScanOnlyCombo() const { return scanOnlyTask_; }
    QCheckBox* EnabledBox() const { return enabled_; }
    QRadioButton* Frequency(int frequency) const { return frequency_[frequency]; }
    QComboBox* WeekCombo() const { return week_; }
    QComboBox* WeekdayCombo() const { return weekday_; }
    QTimeEdit* TimeEdit() const { return time_; }
    QCheckBox* RunIfMissedBox() const { return runIfMissed_; }
    QPushButton* OkButton() const { return ok_; }

public slots:
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void OnRowChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void OnTaskChanged(int index);
    void SetScanOnlyMode(int row);
    void SetDefaults();
    void LoadSchedule(const std::string& serial, int task);
    void ConfirmSaveChanges();
    // The list's schedule columns as the store now holds them for the task.
    void UpdateScheduleColumn();
    void ShowFrequencyControls(int frequency);
    void EnableScheduleControls(bool on);
    bool Schedulable(int row) const;
    int TaskInForce() const { return scanOnly_ ? kTaskScan : taskKind_; }
    std::string Serial(int row) const;
    void StoreColumnWidths();

    PageHost& host_;
    QTreeWidget* list_;
    DriveImages images_;
    QComboBox *task_, *scanOnlyTask_, *week_, *weekday_;
    QCheckBox *enabled_, *runIfMissed_;
    QRadioButton* frequency_[3];
    QButtonGroup* frequencyGroup_;
    QLabel *weekLabel_, *weekdayLabel_, *timeLabel_, *taskLabel_;
    QTimeEdit* time_;
    QPushButton* ok_;
    int driveRow_ = -1;
    int taskKind_;
    bool scanOnly_ = false;
    bool loaded_ = false;
    bool savedWidths_ = false;
    SSDSCHEDULE_INFO_EX stored_{};
};

}  // namespace care::desk
