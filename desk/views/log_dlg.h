// The SMART and log dialog: the SMART page and, for release type 1, the
// device-log pages the drive can deliver (General, Temperature and Solid
// State statistics of log 04h, the self-test log 06h and the SCT
// temperature history), one tab each; Export writes every table shown into
// one CSV file.
#pragma once


#include <array>
#include <functional>
#include <optional>

#include "desk/views/device_log_source.h"
#include "desk/views/log_gen_dlg.h"
#include "desk/views/smart_dlg.h"
#include "desk/views/view_dialog.h"
#include "desk/shell/drive_info_ex.h"

class QLabel;
class QPushButton;
class QTabWidget;

namespace care::desk {

class PageHost;

class CLogDlg : public CViewDialog {
    Q_OBJECT

public:
    static constexpr int kLogPages = 5;

    // The SMART data and logs of `drive` (a copy of an element of the
    // drive array; none opens empty pages); the logs are read once, here,
    // and only for release type 1.
    CLogDlg(PageHost& host, std::optional<_DRIVE_INFO_EX> drive, QWidget* parent,
            DeviceLogSource source = DeviceLogSource::Service());
    // The same for drive `driveIndex` of the host's array.
    CLogDlg(PageHost& host, int driveIndex, QWidget* parent, DeviceLogSource source = DeviceLogSource::Service());

    QTabWidget& Tabs() { return *tabs_; }
    CSmartDlg& SmartPage() { return *smart_; }
    CLogGenDlg& LogPage(int kind) { return *logs_[static_cast<std::size_t>(kind)]; }
    QLabel& EnduranceLine() { return *endurance_; }
    QPushButton& ExportButton() { return *export_; }

    void OnExport();
    // Every table shown, as one CSV file; false (and no file) on failure.
    bool WriteCsv(const QString& path);

private:
    void ReadDeviceLogs();
    void AddTabs();

    PageHost& host_;
    std::optional<_DRIVE_INFO_EX> drive_;
    DeviceLogSource source_;
    bool logsEnabled_ = false;
    QTabWidget* tabs_;
    QLabel* endurance_;
    QPushButton* export_;
    CSmartDlg* smart_;
    std::array<CLogGenDlg*, kLogPages> logs_{};
};

}  // namespace care::desk
