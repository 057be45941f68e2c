/*
 * A table control shows a drive's IDENTIFY data as word, bit, description and value columns.
 * SetupColumns creates the columns and widths once. Fill rebuilds every row from BuildIdentifyRow
 * and shades rows that carry a word number. CopyText passes the selected rows to ListCopyText
 * together with the header that SetHeader stored, so SetHeader should run before copying.
 */
#include "desk/views/identify_list_ctrl.h"

#include <QHeaderView>

#include "desk/decode/identify_items.h"

namespace care::desk {

namespace {

// Starting widths in pixels, one per column. The last column also stretches to the remaining
// width.
constexpr int kColumnWidths[kIdentifyColumns] = {60, 40, 340, 124};
const QColor kWordRowColour(0xEA, 0xF4, 0xF7);

}  // namespace

CIdentifyDeviceListCtrl::CIdentifyDeviceListCtrl(QWidget* parent) : CCopyListCtrl(parent) {}

void CIdentifyDeviceListCtrl::SetupColumns(const std::array<QString, kIdentifyColumns>& titles) {
    // Later calls keep the first titles and widths.
    if (columns_) return;
    columns_ = true;
    setColumnCount(kIdentifyColumns);
    for (int c = 0; c < kIdentifyColumns; ++c) {
        auto* title = new QTableWidgetItem(titles[static_cast<std::size_t>(c)]);
        title->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setHorizontalHeaderItem(c, title);
        setColumnWidth(c, kColumnWidths[c]);
    }
    // The value takes what the dialog leaves, so 40-character strings show whole.
    horizontalHeader()->setStretchLastSection(true);
}

void CIdentifyDeviceListCtrl::Fill(const std::array<uint8_t, 512>& identify,
                                   const std::function<std::string(uint32_t)>& text) {
    // Updates stay off during the rebuild. Setting the row count to 0 drops every old item before
    // the new rows are added.
    setUpdatesEnabled(false);
    setRowCount(0);
    setRowCount(static_cast<int>(kIdentifyItemCount));
    for (std::size_t i = 0; i < kIdentifyItemCount; ++i) {
        const IdentifyRow row = BuildIdentifyRow(i, identify, text);
        const std::string* cells[] = {&row.word, &row.bit, &row.description, &row.value};
        for (int c = 0; c < kIdentifyColumns; ++c) {
            auto* cell = new QTableWidgetItem(QString::fromLocal8Bit(*cells[c]));
            // Rows with a word number are shaded. Rows without one are left plain.
            if (!row.word.empty()) cell->setBackground(kWordRowColour);
            setItem(static_cast<int>(i), c, cell);
        }
    }
    setUpdatesEnabled(true);
}

QString CIdentifyDeviceListCtrl::CopyText() const {
    // With nothing selected, the copy is empty rather than the header alone.
    if (!selectionModel()->hasSelection()) return {};
    return ListCopyText(*this, header_, kIdentifyColumns);
}

}  // namespace care::desk
