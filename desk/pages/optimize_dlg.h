// The performance optimizer page (page 2): pick a drive, analyse which free
// space of its NTFS volumes can be trimmed, run the optimisation as a TRIM
// job in the service, follow it every 400 ms, draw the drive's layout, and
// open the task log when the job has something to show.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

#include "desk/pages/job_poll_tick.h"
#include "desk/window/desk_page.h"
#include "desk/shell/drive_info_ex.h"
#include "desk/window/drive_list_fill.h"

class QLabel;
class QProgressBar;
class QTreeWidget;

namespace care::desk {

class CImageButton;
class CLayoutCtrl;

// Control ids of the page.
enum OptimizeControlId {
    kIdOptTitle = 1083, kIdOptList = 1007, kIdOptLayout = 1009, kIdOptStatus = 1013, kIdOptProgress = 1012,
    kIdOptLog = 1063, kIdOptScheduler = 1062, kIdOptAnalyze = 1016, kIdOptStart = 1015,
    kIdOptUsedSwatch = 1010, kIdOptFreeSwatch = 1014, kIdOptTrimSwatch = 1011,
};
inline constexpr int kLayoutCells = 700;   // the service's map

// Whether the drive of row `row` of `drives` can be optimised: a listed
// SSD, not failing, not locked, with TRIM, and allowed to be optimised.
bool CanOptimize(const DriveArray& drives, int row);

class COptimizeDlg : public DeskPage {
    Q_OBJECT

public:
    COptimizeDlg(PageHost& host, QWidget* parent);
    ~COptimizeDlg() override;

    // Leaving the page: resets an idle service's TRIM state, cancels an
    // analysis this page started, and leaves any other job alone.
    void OnLeave() override { CancelOrReset(); }
    void CancelOrReset();
    // The list's column widths into the settings record; also on every
    // change of a width, so the record is current whenever it is saved.
    void SaveColumnWidths();

    void OnAnalyze();
    void OnStart();
    void OnScheduler();
    void OnLog();

    // How the page's modal dialogs run, and its start request (disk,
    // analyse); tests replace them to watch the dialogs and to let another
    // job in between the busy probe and the start.
    std::function<int(QDialog&)> execDialog = [](QDialog& d) { return d.exec(); };
    std::function<int(int, int)> trimStart;
    // The layout request (cells, count); tests make it fail.
    std::function<int(char*, unsigned)> trimLayout;

    JobPollTick& Tick() { return tick_; }
    QTreeWidget* List() const { return list_; }
    CLayoutCtrl* Layout() const { return layout_; }
    CImageButton* Button(int id) const;
    QLabel* Status() const { return status_; }
    QProgressBar* Progress() const { return progress_; }
    bool LegendEnabled() const { return legendEnabled_; }
    bool Analysing() const { return analyse_; }

private:
    void OnTick(const JobTick& t);
    void OnSelectionChanged();
    int SelectedRow() const;
    bool UpdateEligibility();
    void EnableIdleButtons();
    void ShowRunning(const JobTick& t, uint32_t textId);
    void StartJob(bool analyse);
    int FetchLayout();
    struct AnalysisOutcome {
        bool failed = false;      // a volume ended in an error
        bool cancelled = false;   // a volume was stopped by the user
    };
    AnalysisOutcome ReadAnalysisOutcome();
    void TellNoLayout(int code);
    void OpenTaskLog();
    void FillList();
    // The selected row's drive in the drive array; null for none.
    const _DRIVE_INFO* SelectedDrive() const;

    QTreeWidget* list_;
    DriveImages images_;
    CLayoutCtrl* layout_;
    QLabel* swatches_[3];
    QLabel* legend_[4];
    QLabel* status_;
    QProgressBar* progress_;
    CImageButton *log_, *scheduler_, *analyze_, *start_;
    JobPollTick tick_;
    bool analyse_ = false;
    bool legendEnabled_ = false;
    std::optional<_DRIVE_INFO> trimDrive_;   // the drive the service's TRIM state and the layout are for
};

}  // namespace care::desk
