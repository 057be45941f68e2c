/*
 * Gives the drive list a tooltip for security-locked drives. A tooltip event on the viewport maps
 * the hovered row to the entry at the same index in the array passed to SetDrives. LockedDriveTip
 * then returns string 3857 when that drive is locked.
 */
#include "desk/controls/drv_list_ctrl.h"

#include <QHelpEvent>
#include <QToolTip>

#include "desk/shell/drive_texts.h"

namespace care::desk {

namespace {

constexpr uint32_t kLockedDriveTip = 3857;

}  // namespace

std::optional<std::string> LockedDriveTip(const DriveArray& drives, int row, const StringTable& strings) {
    // A row of -1 (no item under the cursor) or one past the array's end returns nothing instead
    // of reading outside the array.
    if (row < 0 || static_cast<std::size_t>(row) >= drives.size()) return std::nullopt;
    if (!IsSecurityLocked(drives[static_cast<std::size_t>(row)])) return std::nullopt;
    return strings.Get(kLockedDriveTip);
}

CDrvListCtrl::CDrvListCtrl(QWidget* parent) : ChoiceList(parent) {}

void CDrvListCtrl::SetDrives(const DriveArray* drives, const StringTable* strings) {
    drives_ = drives;
    strings_ = strings;
}

bool CDrvListCtrl::viewportEvent(QEvent* event) {
    // Until SetDrives has supplied both pointers, tooltip events take the base class path.
    if (event->type() == QEvent::ToolTip && drives_ && strings_) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const auto tip = LockedDriveTip(*drives_, index.isValid() ? index.row() : -1, *strings_);
        if (tip) {
            QToolTip::showText(help->globalPos(), QString::fromStdString(*tip), viewport());
            // Returning true keeps the base class from showing any tooltip of its own for that
            // item.
            return true;
        }
        // Hides a tip left over from a locked row; the event then goes on to the base class.
        QToolTip::hideText();
    }
    return ChoiceList::viewportEvent(event);
}

}  // namespace care::desk
