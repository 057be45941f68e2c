/*
 * A dialog shows a drive's SMART table and, for release type 1, up to five device log pages as
 * tabs, with an optional endurance line and CSV export. The constructor embeds a CSmartDlg and the
 * log page dialogs as plain widgets, reads the log data for the drive's disk number, and only then
 * builds the tabs, because pages without data get no tab. WriteCsv writes the drive's model,
 * serial and firmware lines, then the SMART table, then each log page that has data, in tab order.
 */
#include "desk/views/log_dlg.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstring>
#include <vector>

#include "common/drive_info.h"
#include "common/drive_list.h"
#include "common/identify_strings.h"
#include "desk/decode/csv_writer.h"
#include "desk/views/drive_view_texts.h"
#include "desk/window/page_host.h"

namespace care::desk {

namespace {

constexpr uint32_t kSmartTitle = 559, kSmartAndLogTitle = 566, kSmartTab = 3080, kLogTab = 3170,
                   kEnduranceLine = 3860;
constexpr uint32_t kCsvModel = 564, kCsvSerial = 562, kCsvFirmware = 563;
// The release type that enables the log pages.
constexpr uint32_t kLogsRelease = 1;

// Indexed by LogPageKind: entry k describes page k.
const char* const kDescriptions[CLogDlg::kLogPages] = {
    "Device Statistics (04h) General Statistics (01h)",
    "Device Statistics (04h) Temperature Statistics (05h)",
    "Device Statistics (04h) Solid State Device Statistics (07h)",
    "SMART Self-Test log (06h)",
    "HDA Temperature History Table (0002h) (in degrees Celsius)",
};

// Reads an ATA string field of the IDENTIFY bytes as text, count characters from offset.
std::string IdentifyText(const _DRIVE_INFO& info, std::size_t offset, std::size_t count) {
    return AtaStringText(info.identify, offset, count);
}

// A table of the export: label and value, the column titles, every row;
// each cell quoted with its quotes doubled.
void AddTable(CsvDocument& csv, const QString& label, const QString& value, const QTableWidget& list, int columns) {
    // Every cell ends with a comma, so each line carries a trailing comma. The label line starts
    // with a line break to keep the tables apart.
    auto cell = [](const QString& text) { return CsvQuoted(text.toLocal8Bit().toStdString()) + ","; };
    csv.AddRaw("\r\n" + CsvQuoted(label.toLocal8Bit().toStdString()) + "," +
               CsvQuoted(value.toLocal8Bit().toStdString()) + "\r\n");
    std::string line;
    for (int c = 0; c < columns; ++c) {
        const QTableWidgetItem* title = list.horizontalHeaderItem(c);
        // A missing header or item writes an empty cell, so the columns stay aligned.
        line += cell(title ? title->text() : QString());
    }
    csv.AddRaw(line + "\r\n");
    for (int r = 0; r < list.rowCount(); ++r) {
        line.clear();
        for (int c = 0; c < columns; ++c) {
            const QTableWidgetItem* item = list.item(r, c);
            line += cell(item ? item->text() : QString());
        }
        csv.AddRaw(line + "\r\n");
    }
}

}  // namespace

CLogDlg::CLogDlg(PageHost& host, int driveIndex, QWidget* parent, DeviceLogSource source)
    : CLogDlg(host, DriveAt(host, driveIndex), parent, std::move(source)) {}

CLogDlg::CLogDlg(PageHost& host, std::optional<_DRIVE_INFO_EX> drive, QWidget* parent, DeviceLogSource source)
    : CViewDialog(host.Services(), parent),
      host_(host),
      drive_(std::move(drive)),
      source_(std::move(source)),
      logsEnabled_(ReadReleaseType() == kLogsRelease),
      tabs_(new QTabWidget(this)),
      endurance_(new QLabel(this)),
      export_(new QPushButton(QStringLiteral("&Export"), this)),
      smart_(new CSmartDlg(host, drive_, this)) {
    resize(760, 460);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(endurance_, 1);
    buttons->addWidget(export_);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addLayout(buttons);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(export_, &QPushButton::clicked, this, &CLogDlg::OnExport);

    // The Qt::Widget flag makes the SMART dialog an ordinary child widget that can serve as a tab
    // page.
    smart_->setWindowFlags(Qt::Widget);
    // The title names the logs only when log pages are enabled.
    setWindowTitle(host.Text(logsEnabled_ ? kSmartAndLogTitle : kSmartTitle));
    tabs_->setAccessibleName(windowTitle());
    if (logsEnabled_) {
        // The copy header is empty without a drive.
        const QString header = drive_ ? DriveCopyHeader(host, drive_->reply.info) : QString();
        for (int k = 0; k < kLogPages; ++k) {
            logs_[static_cast<std::size_t>(k)] =
                new CLogGenDlg(host, static_cast<LogPageKind>(k), kDescriptions[k], header, this);
            logs_[static_cast<std::size_t>(k)]->setWindowFlags(Qt::Widget);
        }
    }
    endurance_->hide();
    // The endurance line shows only when its read flag is set. The value is written as two-digit
    // upper-case hex, so 10 shows as "0A".
    if (drive_ && (drive_->reply.info.flags & kDriveEnduranceRead)) {
        endurance_->setText(TextWithNumber(host, kEnduranceLine,
                                           QStringLiteral("%1").arg(drive_->reply.info.endurance, 2, 16, QChar('0')).toUpper()));
        endurance_->show();
    }
    // Logs are read only when enabled and a drive is present. This must come before AddTabs, which
    // drops pages that have no data.
    if (logsEnabled_ && drive_) ReadDeviceLogs();
    AddTabs();
}

void CLogDlg::ReadDeviceLogs() {
    // Each page kind gets data only when the source returned a page for it. Pages left without
    // data stay empty.
    const DeviceLogPages pages = ReadDeviceLogPages(source_, drive_->reply.info.diskNumber);
    for (std::size_t k = 0; k < pages.size(); ++k)
        if (pages[k]) logs_[k]->SetLogData(*pages[k]);
}

void CLogDlg::AddTabs() {
    // The SMART tab is always first, at index 0.
    tabs_->addTab(smart_, host_.Text(kSmartTab));
    // Pages without data get no tab; the others are numbered in page order.
    int shown = 0;
    // Pages with data are numbered in page order. For example, if only pages 0, 2 and 4 have data,
    // their tabs are numbered 1, 2 and 3.
    for (CLogGenDlg* page : logs_) {
        if (!page) continue;
        if (!page->HasData()) {
            // A page without data stays a child of the dialog but is hidden and gets no tab.
            page->hide();
            continue;
        }
        tabs_->addTab(page, TextWithNumber(host_, kLogTab, QString::number(++shown)));
    }
    // The dialog opens on the SMART tab.
    tabs_->setCurrentIndex(0);
}

void CLogDlg::OnExport() {
    // WriteCsv runs for each path the export loop passes in, and its result goes back to the loop.
    ExportCsvLoop(host_, this, [this](const QString& path) { return WriteCsv(path); });
}

bool CLogDlg::WriteCsv(const QString& path) {
    CsvDocument csv;
    // Without a drive, the identity lines are left out, but the tables are still written.
    if (drive_) {
        const _DRIVE_INFO& info = drive_->reply.info;
        const StringTable& strings = host_.Services().strings;
        auto line = [&](uint32_t id, std::size_t offset, std::size_t count) {
            // Each identity line fills its string's format with the IDENTIFY field as a CSV field.
            csv.AddRaw(FormatText(strings.Get(id), {CsvField(IdentifyText(info, offset, count))}));
        };
        line(kCsvModel, kIdentifyModelOffset, kIdentifyModelChars);
        line(kCsvSerial, kIdentifySerialOffset, kIdentifySerialChars);
        line(kCsvFirmware, kIdentifyFirmwareOffset, kIdentifyFirmwareChars);
        csv.AddRaw("\r\n\r\n");
    }
    // The SMART table comes first with an empty value, then each log page that has data, in the
    // same order as its tab.
    AddTable(csv, host_.Text(kSmartTitle), QString(), smart_->List(), kSmartColumns);
    for (CLogGenDlg* page : logs_) {
        if (!page || !page->HasData()) continue;
        AddTable(csv, page->Label(), page->Description(), page->List(), page->List().columnCount());
    }
    // Success is a Commit result of 0. The path is encoded with Qt's file-name encoding.
    return csv.Commit(std::filesystem::path(QFile::encodeName(path).toStdString())) == 0;
}

}  // namespace care::desk
