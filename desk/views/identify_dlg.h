// "Identify Information": the IDENTIFY DEVICE data of a drive as a decoded
// table, with a case-sensitive search that moves on from the selected row
// and wraps, copy of the selected rows and export as CSV.
#pragma once


#include <optional>

#include "desk/views/identify_list_ctrl.h"
#include "desk/views/view_dialog.h"
#include "desk/shell/drive_info_ex.h"

class QLineEdit;
class QPushButton;

namespace care::desk {

class PageHost;

class CIdentifyDlg : public CViewDialog {
    Q_OBJECT

public:
    // The IDENTIFY data of `drive` (a copy of an element of the drive
    // array); none opens the dialog empty.
    CIdentifyDlg(PageHost& host, std::optional<_DRIVE_INFO_EX> drive, QWidget* parent);
    // The same for drive `driveIndex` of the host's array.
    CIdentifyDlg(PageHost& host, int driveIndex, QWidget* parent);

    CIdentifyDeviceListCtrl& List() { return *list_; }
    QLineEdit& SearchEdit() { return *search_; }
    QPushButton& SearchButton() { return *searchButton_; }
    QPushButton& ExportButton() { return *exportButton_; }

    void OnSearch();
    void OnExport();

private:
    PageHost& host_;
    std::optional<_DRIVE_INFO_EX> drive_;
    CIdentifyDeviceListCtrl* list_;
    QLineEdit* search_;
    QPushButton* searchButton_;
    QPushButton* exportButton_;
};

}  // namespace care::desk
