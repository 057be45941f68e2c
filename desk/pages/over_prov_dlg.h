// The over-provisioning page (page 4): on an NTFS volume of a suitable SSD
// the user reserves a share of the free space as a reservation file the
// service keeps, or releases it; an analysis first draws the area the
// operation would cover. The page follows the service's job every 400 ms.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

#include "desk/pages/job_poll_tick.h"
#include "desk/window/desk_page.h"
#include "desk/shell/drive_info_ex.h"
#include "desk/window/drive_list_fill.h"
#include "platform/volumes/volumes.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QTreeWidget;

namespace care::desk {

class CImageButton;
class CLayoutCtrl;

enum OverProvControlId {
    kIdOvpTitle = 1083, kIdOvpList = 1007, kIdOvpPartition = 1036, kIdOvpSize = 1037, kIdOvpLayout = 1009,
    kIdOvpStatus = 1013, kIdOvpProgress = 1012, kIdOvpLog = 1063, kIdOvpScheduler = 1062, kIdOvpAnalyze = 1016,
    kIdOvpApply = 1061, kIdOvpUsedSwatch = 1010, kIdOvpFreeSwatch = 1014, kIdOvpReservedSwatch = 1011,
    kIdOvpUsedSize = 1136, kIdOvpUsedPercent = 1137, kIdOvpFreeSize = 1138, kIdOvpFreePercent = 1139,
    kIdOvpReservedSize = 1140, kIdOvpReservedPercent = 1141,
};

// Whether the drive of row `row` can be over-provisioned: a listed SSD, not
// failing, not locked, with TRIM, and allowed to be over-provisioned.
bool CanOverProvision(const DriveArray& drives, int row);

// One volume offered in the partition list.
struct OverProvPart {
    int disk = 0;
    int letter = 0;                  // 0 = A
    bool reserved = false;           // holds a reservation file of nonzero size
    uint64_t reservedBytes = 0;
};

class COverProvDlg : public DeskPage {
    Q_OBJECT

public:
    COverProvDlg(PageHost& host, QWidget* parent);
    ~COverProvDlg() override;

    // Leaving the page: the service's over-provisioning state is reset and
    // the lists are read again (a running job goes on; the window is busy
    // then and lets nobody leave).
    void OnLeave() override { ResetAfterJob(); }
    void ResetAfterJob();
    void SaveColumnWidths();

    void OnApply();
    void OnAnalyze();
    void OnPartitionChanged(int index);
    void OnSizeChanged(int index);
    void OnLog();

    // Space of the volume with this letter index; tests replace it.
    std::function<std::optional<platform::DiskFreeSpaceEx>(int letter)> freeSpace;

    JobPollTick& Tick() { return tick_; }
    QTreeWidget* List() const { return list_; }
    QComboBox* Partitions() const { return partition_; }
    QComboBox* Sizes() const { return size_; }
    CLayoutCtrl* Layout() const { return layout_; }
    CImageButton* Button(int id) const;
    QLabel* Text(int id) const;
    QProgressBar* Progress() const { return progress_; }
    const std::vector<OverProvPart>& Parts() const { return parts_; }
    bool JobStarted() const { return jobStarted_; }
    bool LegendEnabled() const { return legendEnabled_; }
    using DeskPage::Host;

private:
    void OnTick(const JobTick& t);
    void OnJobEnded();
    void OnSelectionChanged();
    void ResetForDrive(int letterToSelect);
    int SelectedRow() const;
    const OverProvPart* SelectedPart() const;
    int SelectedPercent() const;
    bool UpdateEligibility();
    bool FillPartitionList(int letterToSelect);
    void FillSizeList();
    bool RefillLists(bool eligible, int letterToSelect);
    void UpdateSizeTexts();
    bool AnalyzeAllowed() const;
    void SetApplyMode(bool release);
    void ShowResultMessage(int code, bool allocate);
    bool RefuseWhileOtherJob();
    void BeginJob();
    void EndRefusedStart();
    void FetchLayout();
    void FillList();
    uint64_t ReservationSize(int letter) const;

    QTreeWidget* list_;
    DriveImages images_;
    QComboBox *partition_, *size_;
    CLayoutCtrl* layout_;
    QLabel* swatches_[3];
    std::vector<QLabel*> legend_;
    QLabel* texts_[6];
    QLabel* status_;
    QProgressBar* progress_;
    CImageButton *log_, *scheduler_, *analyze_, *apply_;
    JobPollTick tick_;

    std::vector<OverProvPart> parts_;
    std::vector<int> sizes_;
    bool jobStarted_ = false;
    bool allocate_ = true;          // wording of the result message
    bool releaseMode_ = false;
    int jobLetter_ = 255;
    bool analysed_ = false, analysedForRelease_ = false;
    int lastPartition_ = -1;
    bool legendEnabled_ = false;
};

}  // namespace care::desk
