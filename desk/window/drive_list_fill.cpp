/*
 * Builds the columns and rows of a page's drive list. SetupDriveListColumns sets the titles and
 * equal widths first. FillDriveList then rebuilds the shared image list and stores each drive's
 * image index in its element through SetRowImage. It adds one row per drive, whose icon, capacity,
 * status and schedule cells depend on the list mode. MarkOf picks the caution or firmware mark
 * that a row icon may carry as an overlay.
 */
#include "desk/window/drive_list_fill.h"

#include <QFileIconProvider>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>

#include "desk/controls/skin_image.h"
#include "desk/shell/drive_texts.h"

namespace care::desk {

namespace {

// These are ids of consecutive strings: a five-column list takes ids 170 to 174 in order.
constexpr uint32_t kFirstColumnTitle = 170;   // "Drive", "Capacity", "Schedule Setting", "Next Execution", "Status"
constexpr uint32_t kStatusTitle = 174, kCapacityTitle = 171;
constexpr uint32_t kNoSchedule = 175;   // "NONE": over-provisioning has no schedule
constexpr int kIconSize = 16;

// A missing or unreadable skin image gives a null icon, which FillDriveList tests before drawing a
// mark.
QIcon LoadIcon(const char* key) {
    SkinImage image;
    return LoadSkinImage(SkinPath(key), image) ? QIcon(QPixmap::fromImage(image.image)) : QIcon();
}

// The volume icon with a mark drawn over its lower left quarter.
QIcon WithOverlay(const QIcon& base, const QIcon& mark) {
    QPixmap pixmap = base.pixmap(kIconSize, kIconSize);
    QPainter p(&pixmap);
    // With a 16-pixel icon the mark fills the rectangle at x 0, y 8, 8 by 8.
    mark.paint(&p, QRect(0, kIconSize / 2, kIconSize / 2, kIconSize / 2));
    return QIcon(pixmap);
}

QString Text(const StringTable& strings, uint32_t id) { return QString::fromStdString(strings.Get(id)); }

}  // namespace

int MarkOf(const _DRIVE_INFO_EX& element) {
    if (IsCautionDrive(element)) return kCautionMark;
    if (element.firmwareUpdate) return kInfoMark;
    return -1;
}

void SetupDriveListColumns(QTreeWidget& list, int count, const StringTable& strings) {
    list.clear();
    list.setColumnCount(count);
    list.setRootIsDecorated(false);
    QStringList titles;
    // Three columns take ids 170, 174 and 171 (Drive, Status, Capacity); any other count takes 170
    // + i.
    for (int i = 0; i < count; ++i)
        titles << Text(strings, count == 3 ? (i == 0 ? kFirstColumnTitle : i == 1 ? kStatusTitle : kCapacityTitle)
                                           : kFirstColumnTitle + static_cast<uint32_t>(i));
    list.setHeaderLabels(titles);
    // Capacity sits in column 2 when Status comes before it, else in column 1; a one-column list
    // has no capacity column to align.
    const int capacityColumn = count == 3 ? 2 : 1;
    if (count > capacityColumn)
        list.headerItem()->setTextAlignment(capacityColumn, Qt::AlignRight | Qt::AlignVCenter);
    const int scroll = list.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // For example, a viewport 620 wide with a 20-pixel scroll bar and three columns gives 200 per
    // column; both max calls keep the width at least 1 and avoid dividing by zero when count is 0.
    const int width = std::max(1, (list.viewport()->width() - scroll) / std::max(count, 1));
    for (int i = 0; i < count; ++i) list.setColumnWidth(i, width);
}

void FillDriveList(QTreeWidget& list, DriveImages& images, DriveArray& drives, int mode, const StringTable& strings,
                   const ScheduleTexts& schedules) {
    // Entries 0 and 1 are reset to the marks on each fill, so kInfoMark and kCautionMark stay
    // valid indices and the volume icons of an earlier fill are dropped.
    images.icons = {LoadIcon("InfoDrvFileName"), LoadIcon("CautionDrvFileName")};
    const QIcon volumeIcon = QFileIconProvider().icon(QFileIconProvider::Drive);
    for (auto& e : drives) {
        if (e.reply.volumeCount > 0 && !volumeIcon.isNull()) {
            // Each drive with volumes gets its own copy at the next index: with three drives where
            // the first and third have volumes, they get 2 and 3 and the second gets -1.
            images.icons.push_back(volumeIcon);
            SetRowImage(e, static_cast<int32_t>(images.icons.size() - 1));
        } else {
            SetRowImage(e, -1);
        }
    }
    list.clear();
    list.setIconSize(QSize(kIconSize, kIconSize));
    // Secure-erase lists put Status in column 1, which moves capacity to column 2.
    const int capacityColumn = mode == kListSecureErase ? 2 : 1;
    for (const auto& e : drives) {
        auto* item = new QTreeWidgetItem(&list);
        const QString name = QString::fromStdString(DriveRowText(e));
        item->setText(0, name);
        // The columns keep their widths and may cut a long name short: the
        // whole row tells it whole as its tooltip.
        for (int c = 0; c < list.columnCount(); ++c) item->setToolTip(c, name);
        const int mark = MarkOf(e);
        const int image = RowImage(e);
        if (image >= 0) {
            const QIcon& base = images.icons[image];
            // A mark whose skin image is missing is skipped, leaving the plain volume icon.
            item->setIcon(0, mark >= 0 && !images.icons[mark].isNull() ? WithOverlay(base, images.icons[mark]) : base);
        } else if (mark >= 0 && !images.icons[mark].isNull()) {
            item->setIcon(0, images.icons[mark]);
        }
        if (mode == kListSecureErase) item->setText(1, QString::fromStdString(DriveSecurityStatus(e, strings)));
        if (list.columnCount() > capacityColumn) {
            item->setText(capacityColumn, QString::fromStdString(FormatCapacity(DriveBytes(e))));
            item->setTextAlignment(capacityColumn, Qt::AlignRight | Qt::AlignVCenter);
        }
        if (mode == kListOptimize || mode == kListScan || mode == kListOverProv) {
            const std::string none = strings.Get(kNoSchedule);
            std::pair<std::string, std::string> texts{none, none};
            // Optimize reads schedule kind 0 and scan kind 1; without a schedules callback both
            // cells are empty. Over-provisioning keeps "NONE" in both.
            if (mode != kListOverProv) texts = schedules ? schedules(e, mode == kListOptimize ? 0 : 1)
                                                         : std::pair<std::string, std::string>{};
            // With capacity in column 1, these cells are columns 2 and 3.
            item->setText(capacityColumn + 1, QString::fromStdString(texts.first));
            item->setText(capacityColumn + 2, QString::fromStdString(texts.second));
        }
    }
}

}  // namespace care::desk
