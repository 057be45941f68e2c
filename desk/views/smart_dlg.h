// The SMART attribute page: id, name, current, worst, threshold and raw
// value of each attribute the drive reports, with a warning icon on a
// pre-failure attribute below its threshold. The first page of the SMART
// and log dialog; it reads only what the host's drive array holds.
#pragma once


#include <optional>

#include "desk/views/smart_list_ctrl.h"
#include "desk/views/view_dialog.h"
#include "desk/shell/drive_info_ex.h"

namespace care::desk {

class PageHost;

inline constexpr int kSmartColumns = 6;
inline constexpr uint32_t kSmartFirstTitle = 2550;

class CSmartDlg : public CViewDialog {
    Q_OBJECT

public:
    // The attributes of `drive` (a copy of an element of the drive array);
    // none leaves the list empty.
    CSmartDlg(PageHost& host, std::optional<_DRIVE_INFO_EX> drive, QWidget* parent);
    // The same for drive `driveIndex` of the host's array.
    CSmartDlg(PageHost& host, int driveIndex, QWidget* parent);

    CSmartListCtrl& List() { return *list_; }
    // Fills the list again from the drive element.
    void FillAttributes();

private:
    PageHost& host_;
    std::optional<_DRIVE_INFO_EX> drive_;
    CSmartListCtrl* list_;
};

}  // namespace care::desk
