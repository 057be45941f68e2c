/*
 * Shows the SMART attributes of one drive copy in a six-column list. The constructor sets the
 * titles and fixed widths. When a drive is given, FillAttributes builds the rows with
 * BuildSmartRows from the drive's attribute data and thresholds, and the copy header is then set
 * from the drive's identity.
 */
#include "desk/views/smart_dlg.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QVBoxLayout>

#include "common/drive_info.h"
#include "desk/decode/smart_rows.h"
#include "desk/views/drive_view_texts.h"
#include "desk/window/page_host.h"

namespace care::desk {

namespace {

constexpr uint32_t kUnknownAttributeText = 2540;
// Wide enough for twelve raw digits and the longer names in this font.
constexpr int kColumnWidths[kSmartColumns] = {40, 200, 70, 80, 70, 112};

}  // namespace

// Delegates to the other constructor with whatever DriveAt gives for the index.
CSmartDlg::CSmartDlg(PageHost& host, int driveIndex, QWidget* parent)
    : CSmartDlg(host, DriveAt(host, driveIndex), parent) {}

CSmartDlg::CSmartDlg(PageHost& host, std::optional<_DRIVE_INFO_EX> drive, QWidget* parent)
    : CViewDialog(host.Services(), parent), host_(host), drive_(std::move(drive)), list_(new CSmartListCtrl(this)) {
    setWindowTitle(host.Text(559));
    list_->setAccessibleName(windowTitle());
    resize(600, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(7, 7, 7, 7);
    layout->addWidget(list_);

    list_->setColumnCount(kSmartColumns);
    for (int c = 0; c < kSmartColumns; ++c) {
        auto* title = new QTableWidgetItem(host.Text(kSmartFirstTitle + static_cast<uint32_t>(c)));
        // Columns 0 and 1 are left-aligned and the numeric columns from 2 on are right-aligned;
        // FillAttributes uses the same rule for cells.
        title->setTextAlignment((c >= 2 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        list_->setHorizontalHeaderItem(c, title);
        list_->setColumnWidth(c, kColumnWidths[c]);
    }
    // With no drive, the list keeps its titles but gets no rows, and no copy header is set.
    if (!drive_) return;
    FillAttributes();
    list_->SetCopyHeader(DriveCopyHeader(host, drive_->reply.info), kSmartColumns);
}

void CSmartDlg::FillAttributes() {
    list_->setUpdatesEnabled(false);
    // The list is emptied first, so a refill never keeps rows from an earlier call, and no drive
    // leaves it empty.
    list_->setRowCount(0);
    if (drive_) {
        const QIcon warning = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        const _DRIVE_INFO& info = drive_->reply.info;
        // The attribute name list depends on the drive's rotating flag and its firmware entry.
        const auto rows = BuildSmartRows(drive_->smartData, drive_->smartThresholds,
                                         LoadDriveNameList(info.flags & kDriveRotating, info.firmwareEntry),
                                         host_.Text(kUnknownAttributeText).toStdString());
        list_->setRowCount(static_cast<int>(rows.size()));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            const SmartRow& row = rows[static_cast<std::size_t>(r)];
            for (int c = 0; c < kSmartColumns; ++c) {
                auto* cell = new QTableWidgetItem(QString::fromLocal8Bit(row.cells[static_cast<std::size_t>(c)]));
                cell->setTextAlignment((c >= 2 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
                list_->setItem(r, c, cell);
            }
            // Only a flagged row gets the warning icon, and only in column 0.
            if (row.warning) list_->item(r, 0)->setIcon(warning);
        }
    }
    // Updates are turned back on in both cases, with or without a drive.
    list_->setUpdatesEnabled(true);
}

}  // namespace care::desk
