/*
 * A dialog shows a drive's IDENTIFY data as a decoded table, with a search field and CSV export.
 * The index constructor fetches a copy of that drive through DriveAt and delegates to the other
 * constructor. That constructor builds the layout and, only when a drive is present, sets the
 * column titles, fills the rows from the copy's identify bytes and stores the header used when
 * copying rows. OnSearch selects and scrolls to the next matching row. OnExport writes the copy
 * and the table's model as CSV.
 */
#include "desk/views/identify_dlg.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desk/views/drive_view_texts.h"
#include "desk/window/identify_csv.h"
#include "desk/window/page_host.h"

namespace care::desk {

namespace {

// Column titles are consecutive string ids starting here, one per column.
constexpr uint32_t kFirstTitle = 2400;

}  // namespace

CIdentifyDlg::CIdentifyDlg(PageHost& host, int driveIndex, QWidget* parent)
    : CIdentifyDlg(host, DriveAt(host, driveIndex), parent) {}

CIdentifyDlg::CIdentifyDlg(PageHost& host, std::optional<_DRIVE_INFO_EX> drive, QWidget* parent)
    : CViewDialog(host.Services(), parent),
      host_(host),
      drive_(std::move(drive)),
      list_(new CIdentifyDeviceListCtrl(this)),
      search_(new QLineEdit(this)),
      searchButton_(new QPushButton(QStringLiteral("&Search"), this)),
      exportButton_(new QPushButton(QStringLiteral("&Export"), this)) {
    setWindowTitle(QStringLiteral("Identify Information"));
    search_->setAccessibleName(QStringLiteral("Text to search for"));
    list_->setAccessibleName(windowTitle());
    resize(780, 540);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(search_, 1);
    buttons->addWidget(searchButton_);
    buttons->addStretch(1);
    buttons->addWidget(exportButton_);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    // Enter in the search field searches rather than closing the dialog.
    searchButton_->setAutoDefault(false);
    exportButton_->setAutoDefault(false);
    close->setAutoDefault(false);
    connect(search_, &QLineEdit::returnPressed, this, &CIdentifyDlg::OnSearch);
    connect(searchButton_, &QPushButton::clicked, this, &CIdentifyDlg::OnSearch);
    connect(exportButton_, &QPushButton::clicked, this, &CIdentifyDlg::OnExport);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // Without a drive, the controls exist but the table gets no columns or rows.
    if (!drive_) return;
    std::array<QString, kIdentifyColumns> titles;
    for (int c = 0; c < kIdentifyColumns; ++c) titles[static_cast<std::size_t>(c)] = host.Text(kFirstTitle + c);
    list_->SetupColumns(titles);
    std::array<uint8_t, 512> identify;
    // Fill takes a fixed 512-byte std::array, so the copy's identify bytes are copied into one
    // first.
    std::copy(std::begin(drive_->reply.info.identify), std::end(drive_->reply.info.identify), identify.begin());
    // Row descriptions come from the service string table by id.
    list_->Fill(identify, [&host](uint32_t id) { return host.Services().strings.Get(id); });
    // The header (model, serial and firmware lines) is what copied rows are placed under.
    list_->SetHeader(DriveCopyHeader(host, drive_->reply.info));
}

// The search starts after the first selected row, runs to the end, then starts again from row 0,
// and the first hit wins. For example, with 10 rows and row 3 selected, it checks rows 4-9, then
// 0-9.
void CIdentifyDlg::OnSearch() {
    const QString text = search_->text();
    const int rows = list_->rowCount();
    // An empty search text or an empty table leaves the selection untouched.
    if (text.isEmpty() || rows == 0) return;
    // The search moves on from the row selected before the selection is cleared.
    int start = 0;
    for (int r = 0; r < rows; ++r) {
        if (list_->selectionModel()->isRowSelected(r, QModelIndex())) {
            start = r + 1;
            break;
        }
    }
    // The selection is cleared before matching, so a failed search leaves no row selected.
    list_->clearSelection();
    auto matches = [&](int r) {
        QString joined;
        for (int c = 0; c < list_->columnCount(); ++c) {
            const QTableWidgetItem* cell = list_->item(r, c);
            // Cells are joined with a space after each. A search text with a space can therefore
            // match across two neighbouring cells.
            joined += (cell ? cell->text() : QString()) + ' ';
        }
        return joined.contains(text, Qt::CaseSensitive);
    };
    int hit = -1;
    for (int r = start; r < rows && hit < 0; ++r)
        if (matches(r)) hit = r;
    for (int r = 0; r < rows && hit < 0; ++r)
        if (matches(r)) hit = r;
    if (hit < 0) return;
    list_->selectRow(hit);
    // NoUpdate moves the current cell to the hit without altering the row selection just made.
    list_->setCurrentCell(hit, 0, QItemSelectionModel::NoUpdate);
    list_->scrollToItem(list_->item(hit, 0));
    list_->setFocus();
}

void CIdentifyDlg::OnExport() {
    // Export needs a drive. Each path the loop passes in gets the copy and the list's model
    // written by ExportIdentifyCsv, whose result is returned to the loop.
    if (!drive_) return;
    ExportCsvLoop(host_, this, [this](const QString& path) {
        return ExportIdentifyCsv(path, *drive_, *list_->model(), host_.Services().strings);
    });
}

}  // namespace care::desk
