/*
 * Builds the task log dialog from the service's log store. FillLogList opens the store, reads
 * every entry in store order, remembers entry 0 as newest_, keeps the entries LogFilterTakes
 * accepts for the combo's index, and turns each one into a row with MakeLogRow. A one-second timer
 * calls RefreshIfNewer, which opens the store only to compare entry 0 with newest_ and refills the
 * list when they differ; exporting_ holds the timer off while OnExport runs. ExportCsv writes the
 * rows exactly as the list shows them, and done stores the column widths in the settings before
 * the dialog closes.
 */
#include "desk/pages/result_dlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <cstring>

#include "common/result_codes.h"
#include "desk/controls/accessible_names.h"
#include "desk/decode/csv_writer.h"
#include "desk/pages/task_log_texts.h"
#include "desk/views/drive_view_texts.h"
#include "desk/window/page_host.h"
#include "planner/careplanner.h"

namespace care::desk {

namespace {

constexpr uint32_t kCaption = 556;          // "Log Information"
constexpr uint32_t kFirstHeader = 210;      // "Drive", "Execution Time", "Task Name", "Result"
constexpr uint32_t kFirstFilter = 650;      // task names of filters 1-4
constexpr uint32_t kAllTasks = 571;
// The highest job function that has a task. LogFilterTakes lets any function above it through
// every filter.
constexpr int32_t kLastFunction = 8;
constexpr int kDefaultListWidth = 560;
constexpr int kRefreshMs = 1000;   // the list's width less its scroll bar

// "(C: E:) name", "(C:) name", or the name alone when no letter is known.
std::string DriveCell(const SSDLOG_INFO& e) {
    // Uses the friendly name when the entry says to, otherwise the model. Each is passed through
    // BoundedField, and the bytes are read in the local 8-bit code page.
    const std::string name = QString::fromLocal8Bit(e.UseFriendly ? BoundedField(e.Friendly) : BoundedField(e.Model))
                                 .toStdString();
    const std::string letters = TaskLogVolumes(e.Letter);
    return letters.empty() ? name : "(" + letters + ") " + name;
}

}  // namespace

bool LogFilterTakes(int filter, int32_t function) {
    // The function is read unsigned, so a negative value such as -1 becomes 4294967295. That is
    // above kLastFunction, so the entry shows under every filter.
    const auto f = static_cast<uint32_t>(function);
    if (f > kLastFunction) return true;
    switch (filter) {
        case kLogFilterOptimizer: return f == 0;
        case kLogFilterScan: return f == 1 || f == 2;
        case kLogFilterOverProv: return f == 3 || f == 4;
        // The erase filter takes functions 5 through 8. kLogFilterAll and any unknown index reach
        // the default and take every entry.
        case kLogFilterErase: return f >= 5;
        default: return true;
    }
}

LogRow MakeLogRow(const SSDLOG_INFO& e, const StringTable& strings) {
    // A function outside the known jobs (a damaged or newer entry) names no task.
    const uint32_t taskId = TaskNameId(e.Function);
    const std::string task = taskId ? strings.Get(taskId) : std::string();
    // The message is picked from both the function and the code, and its text carries the code.
    // The severity goes with the row so the list can show the matching icon.
    const ResultMessage m = TaskLogResultMessage(e.Function, e.Result);
    return {{DriveCell(e), BoundedField(e.Date), task, ResultMessageText(strings, m, e.Result).toStdString()}, m.severity};
}

CResultDlg::CResultDlg(PageHost& host, int filter, QWidget* parent)
    : QDialog(parent), host_(host), list_(new QTreeWidget(this)), filter_(new QComboBox(this)),
      export_(new QPushButton(QStringLiteral("&Export"), this)) {
    setWindowTitle(host.Text(kCaption));
    list_->setObjectName(QString::number(kIdLogList));
    filter_->setObjectName(QString::number(kIdLogFilter));
    export_->setObjectName(QString::number(kIdLogExport));
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("1"));

    auto* grid = new QGridLayout(this);
    auto* result = new QLabel(QStringLiteral("&Result :"), this);
    result->setBuddy(list_);
    auto* task = new QLabel(QStringLiteral("&The task to display :"), this);
    task->setBuddy(filter_);
    grid->addWidget(result, 0, 0, 1, 4);
    grid->addWidget(list_, 1, 0, 1, 4);
    grid->addWidget(task, 2, 0);
    grid->addWidget(filter_, 2, 1);
    grid->addWidget(export_, 2, 2);
    grid->addWidget(close, 2, 3);
    grid->setColumnStretch(1, 1);
    resize(600, 380);

    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    QStringList headers;
    for (int c = 0; c < kLogColumns; ++c) headers << host.Text(kFirstHeader + c);
    list_->setHeaderLabels(headers);
    const auto& saved = host.Settings().logWidth;
    // Saved widths are used only when all four are nonzero, and only their low 16 bits count.
    // Otherwise each column gets 560 / 4 = 140 pixels.
    const bool allSaved = saved[0] && saved[1] && saved[2] && saved[3];
    const int even = kDefaultListWidth / kLogColumns;
    for (int c = 0; c < kLogColumns; ++c) list_->setColumnWidth(c, allSaved ? (saved[c] & 0xFFFF) : even);

    filter_->addItem(host.Text(kAllTasks));
    for (int i = 0; i < 4; ++i) filter_->addItem(host.Text(kFirstFilter + i));
    // The all-tasks item is added first, so a combo index equals its LogFilter value. An
    // out-of-range filter, such as 7 or -1, falls back to all tasks.
    filter_->setCurrentIndex(filter >= 0 && filter <= kLogFilterErase ? filter : kLogFilterAll);
    // A filter change reads the store again instead of hiding rows.
    connect(filter_, &QComboBox::currentIndexChanged, this, [this] { FillLogList(); });
    connect(export_, &QPushButton::clicked, this, &CResultDlg::OnExport);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    FillLogList();
    refresh_.setInterval(kRefreshMs);
    connect(&refresh_, &QTimer::timeout, this, &CResultDlg::RefreshIfNewer);
    refresh_.start();
    NameWidgetsAfterTheirLabels(*this);
}

void CResultDlg::RefreshIfNewer() {
    // The timer keeps firing while the export loop runs. A refill then would replace the rows
    // ExportCsv is writing, so those ticks are skipped.
    if (exporting_) return;
    bool newer = false;
    if (Succeeded(SSDLogOpen())) {
        SSDLOG_INFO e{};
        // Compares the whole struct byte by byte with the entry saved by the last fill, so any
        // change to entry 0 triggers a refill. An empty store or a failed read never does. newest_
        // starts zeroed.
        newer = SSDLogGetCount() > 0 && Succeeded(SSDLogGetItem(0, &e)) && std::memcmp(&e, &newest_, sizeof e) != 0;
        SSDLogClose();
    }
    if (newer) FillLogList();
}

void CResultDlg::FillLogList() {
    const int filter = filter_->currentIndex();
    // Painting is held off during the clear and refill, so the list repaints once at the end.
    list_->setUpdatesEnabled(false);
    list_->clear();
    if (Succeeded(SSDLogOpen())) {
        const int count = SSDLogGetCount();
        for (int i = 0; i < count; ++i) {
            SSDLOG_INFO e{};
            if (!Succeeded(SSDLogGetItem(i, &e))) continue;
            // newest_ is taken before the filter is applied. RefreshIfNewer therefore compares
            // against the store's newest entry even when the filter hides it. If reading entry 0
            // fails, newest_ stays as it was.
            if (i == 0) newest_ = e;
            if (!LogFilterTakes(filter, e.Function)) continue;
            const LogRow row = MakeLogRow(e, host_.Services().strings);
            auto* item = new QTreeWidgetItem(list_);
            // A drive name or a result message longer than its column shows
            // whole as the cell's tooltip.
            for (int c = 0; c < kLogColumns; ++c) {
                item->setText(c, QString::fromStdString(row.cells[c]));
                item->setToolTip(c, item->text(c));
            }
            item->setIcon(0, SeverityListIcon(row.severity));
            // Column 0 also stores the severity as an int under Qt::UserRole.
            item->setData(0, Qt::UserRole, static_cast<int>(row.severity));
        }
        SSDLogClose();
    }
    list_->setUpdatesEnabled(true);
    // Export is enabled only when the filter left at least one row.
    export_->setEnabled(list_->topLevelItemCount() > 0);
}

bool CResultDlg::ExportCsv(const std::filesystem::path& path) const {
    CsvDocument doc;
    const int rows = list_->topLevelItemCount();
    // With no rows the document gets no header and is committed empty.
    if (rows > 0) {
        // Every cell is followed by a comma, the header's bare, the rows' quoted.
        std::string header;
        for (int c = 0; c < kLogColumns; ++c) header += CsvField(host_.Text(kFirstHeader + c).toStdString()) + ',';
        doc.AddRawLine(header);
    }
    for (int r = 0; r < rows; ++r) {
        std::string line;
        // The rows come from the list's texts, so the export is exactly the filtered view
        // currently shown.
        for (int c = 0; c < kLogColumns; ++c) line += CsvQuoted(list_->topLevelItem(r)->text(c).toStdString()) + ',';
        doc.AddRawLine(line);
    }
    // The write counts as whole only when Commit returns 0.
    return doc.Commit(path) == 0;
}

void CResultDlg::OnExport() {
    exporting_ = true;
    // ExportCsvLoop calls ExportCsv for each path the user picks.
    ExportCsvLoop(host_, this, [this](const QString& path) { return ExportCsv(path.toStdString()); });
    exporting_ = false;
}

void CResultDlg::done(int result) {
    auto& widths = host_.Settings().logWidth;
    // Every close goes through done, whether by accept or reject, so the next dialog opens with
    // these widths.
    for (int c = 0; c < kLogColumns; ++c) widths[c] = list_->columnWidth(c);
    QDialog::done(result);
}

}  // namespace care::desk
