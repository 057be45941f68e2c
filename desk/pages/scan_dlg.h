// The diagnostic scan page (page 3): pick a drive and a quick or full scan;
// the service runs the drive's short or extended self-test as a job, the
// page follows it every 400 ms and shows the outcome in a message box.
#pragma once

#include <QDialog>

#include <functional>

#include "desk/pages/job_poll_tick.h"
#include "desk/window/desk_page.h"
#include "desk/shell/drive_info_ex.h"
#include "desk/window/drive_list_fill.h"

class QLabel;
class QProgressBar;
class QRadioButton;
class QTreeWidget;

namespace care::desk {

class CImageButton;

enum ScanControlId {
    kIdScanTitle = 1083, kIdScanList = 1007, kIdScanQuick = 1026, kIdScanFull = 1027, kIdScanStatus = 1013,
    kIdScanProgress = 1012, kIdScanLog = 1063, kIdScanScheduler = 1062, kIdScanStart = 1015,
};

// Whether the drive of row `row` of `drives` can be scanned: a listed drive,
// not failing, not locked, with the SMART self-test, and allowed to be
// scanned. Rotating drives can.
bool CanScan(const DriveArray& drives, int row);

class CScanDlg : public DeskPage {
    Q_OBJECT

public:
    CScanDlg(PageHost& host, QWidget* parent);
    ~CScanDlg() override;

    void OnStart();
    void OnScheduler();
    void OnLog();
    // The outcome of a scan (or a refused start) as a message box.
    void ShowScanResult(int code);
    void SaveColumnWidths();

    // How the page's modal dialogs run; tests replace it.
    std::function<int(QDialog&)> execDialog = [](QDialog& d) { return d.exec(); };

    JobPollTick& Tick() { return tick_; }
    QTreeWidget* List() const { return list_; }
    CImageButton* Button(int id) const;
    QRadioButton* Quick() const { return quick_; }
    QRadioButton* Full() const { return full_; }
    QLabel* Status() const { return status_; }
    QProgressBar* Progress() const { return progress_; }

private:
    void OnTick(const JobTick& t);
    void OnSelectionChanged();
    int SelectedRow() const;
    void EnableIdleControls();
    void FillList();

    QTreeWidget* list_;
    DriveImages images_;
    QRadioButton *quick_, *full_;
    QLabel* status_;
    QProgressBar* progress_;
    CImageButton *log_, *scheduler_, *start_;
    JobPollTick tick_;
};

}  // namespace care::desk
