/*
 * Builds one device-log page and fills it. The constructor lays out the description line over the
 * list and sets column titles, alignments and widths for the page's kind: seven columns for
 * self-test, four for the others. SetLogData turns a raw log page into rows through BuildLogRows
 * and loads them into the list, using the same alignment rule as the titles so cells line up under
 * them.
 */
#include "desk/views/log_gen_dlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include "desk/window/page_host.h"

namespace care::desk {

namespace {

// These are the first string ids of the column titles; column c takes id first + c, so the titles
// are consecutive entries.
constexpr uint32_t kTableTitles = 3180, kSelfTestTitles = 3190;
constexpr int kTableColumns = 4, kSelfTestColumns = 7;

}  // namespace

CLogGenDlg::CLogGenDlg(PageHost& host, LogPageKind kind, const QString& description, const QString& copyHeader,
                       QWidget* parent)
    : CViewDialog(host.Services(), parent),
      host_(host),
      kind_(kind),
      label_(new QLabel(QStringLiteral("Description:"), this)),
      description_(new QLabel(description, this)),
      list_(new CSmartListCtrl(this)) {
    auto* line = new QHBoxLayout;
    line->addWidget(label_);
    line->addWidget(description_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(7, 7, 7, 7);
    layout->addLayout(line);
    layout->addWidget(list_, 1);
    // The log's description names its table.
    description_->setBuddy(list_);
    list_->setAccessibleName(description);

    const bool selfTest = kind == LogPageKind::SelfTest;
    const int columns = selfTest ? kSelfTestColumns : kTableColumns;
    const uint32_t first = selfTest ? kSelfTestTitles : kTableTitles;
    list_->setColumnCount(columns);
    for (int c = 0; c < columns; ++c) {
        auto* title = new QTableWidgetItem(host.Text(first + static_cast<uint32_t>(c)));
        // Self-test pages right-align every column from 2 on, while the other kinds right-align
        // only column 3; on a four-column page, columns 0 to 2 stay left-aligned.
        const bool right = selfTest ? c >= 2 : c == 3;
        title->setTextAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        list_->setHorizontalHeaderItem(c, title);
    }
    // Byte and Bit stay narrow (Byte a little wider than 50 pixels, for
    // ranges such as "482-505" in this font); the description, or the five
    // self-test fields, share the rest of the list's width.
    list_->setColumnWidth(0, 64);
    list_->setColumnWidth(1, 50);
    for (int c = 2; c < columns; ++c)
        list_->horizontalHeader()->setSectionResizeMode(c, selfTest || c == 2 ? QHeaderView::Stretch
                                                                             : QHeaderView::Interactive);
    if (!selfTest) list_->setColumnWidth(3, 100);
    // Passing the two labels makes a copy of the list carry the description line as well as the
    // header and rows.
    list_->SetCopyHeader(copyHeader, columns, label_, description_);
}

void CLogGenDlg::SetLogData(const std::array<uint8_t, kLogPageBytes>& page) {
    const auto rows = BuildLogRows(kind_, page, [this](uint32_t id) { return host_.Services().strings.Get(id); });
    const bool selfTest = kind_ == LogPageKind::SelfTest;
    // Painting is held off while the cells are set and turned back on at the end, so the list
    // repaints once.
    list_->setUpdatesEnabled(false);
    list_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto& cells = rows[static_cast<std::size_t>(r)];
        // Cells past the list's column count are skipped, so a row longer than the page's columns
        // loses its extra cells.
        for (int c = 0; c < static_cast<int>(cells.size()) && c < list_->columnCount(); ++c) {
            auto* cell = new QTableWidgetItem(QString::fromLocal8Bit(cells[static_cast<std::size_t>(c)]));
            const bool right = selfTest ? c >= 2 : c == 3;
            cell->setTextAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            list_->setItem(r, c, cell);
        }
    }
    list_->setUpdatesEnabled(true);
    // This is set even when the log yields no rows, so HasData tells only that a page was loaded.
    hasData_ = true;
}

QString CLogGenDlg::Label() const { return label_->text(); }
QString CLogGenDlg::Description() const { return description_->text(); }

}  // namespace care::desk
