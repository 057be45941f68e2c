// The task log dialog "Log Information": the finished and refused jobs of
// the store, newest first, filtered by task, with a CSV export. Pages open
// it modally with the filter of their task:
//   CResultDlg dlg(host, kLogFilterOptimizer, host.Window());
//   tick.OpenDialog([&] { dlg.exec(); });
#pragma once

#include <QDialog>
#include <QTimer>

#include <filesystem>
#include <string>
#include <vector>

#include "planner/log_record.h"
#include "desk/pages/result_messages.h"

class QComboBox;
class QPushButton;
class QTreeWidget;

namespace care::desk {

class PageHost;
class StringTable;

// Filter indexes of the task combo box.
enum LogFilter {
    kLogFilterAll = 0,
    kLogFilterOptimizer = 1,
    kLogFilterScan = 2,
    kLogFilterOverProv = 3,
    kLogFilterErase = 4,
};
inline constexpr int kLogColumns = 4;
inline constexpr int kIdLogList = 1007, kIdLogFilter = 1036, kIdLogExport = 1014;

// Whether filter `filter` shows an entry of job function `function`; an
// unknown function (above 8, read unsigned) passes every filter.
bool LogFilterTakes(int filter, int32_t function);

// The four cells of an entry's row and the severity of its result.
struct LogRow {
    std::vector<std::string> cells;
    ResultSeverity severity;
};
LogRow MakeLogRow(const SSDLOG_INFO& entry, const StringTable& strings);

class CResultDlg : public QDialog {
    Q_OBJECT

public:
    CResultDlg(PageHost& host, int filter, QWidget* parent = nullptr);

    // Reads the store again and shows the entries the filter takes.
    void FillLogList();
    // Writes the rows as CSV to `path`: true when the file is whole.
    bool ExportCsv(const std::filesystem::path& path) const;
    // The Export button: asks for a file until one is written or the user
    // cancels; a failed write shows message 236.
    void OnExport();
    // Fills the list again when the store's newest entry is not the one
    // shown (a job ended while the dialog is open); runs every second.
    void RefreshIfNewer();

    QTreeWidget* List() const { return list_; }
    QComboBox* Filter() const { return filter_; }
    QPushButton* ExportButton() const { return export_; }

public slots:
    void done(int result) override;

private:
    PageHost& host_;
    QTreeWidget* list_;
    QComboBox* filter_;
    QPushButton* export_;
    SSDLOG_INFO newest_{};
    bool exporting_ = false;
    QTimer refresh_;
};

}  // namespace care::desk
