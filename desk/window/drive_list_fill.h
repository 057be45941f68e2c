// Filling a page's drive list from the window's drive array: one row per
// element, in array order, with the drive's letters and name, its image
// (volume icon, or the firmware-offer / caution marks) and the page's
// columns.
#pragma once

#include <QIcon>
#include <QList>

#include <functional>
#include <string>
#include <utility>

#include "desk/shell/string_table.h"
#include "desk/shell/drive_info_ex.h"

class QTreeWidget;

namespace care::desk {

enum DriveListMode {
    kListDriveInfo = 1,     // Drive, Capacity
    kListOptimize = 2,      // + schedule of kind 0
    kListScan = 3,          // + schedule of kind 1
    kListOverProv = 4,      // + two "NONE" columns
    kListPlain = 5,
    kListSecureErase = 6,   // Drive, Status, Capacity
};

// The image list of a page's drive list. Entries 0 and 1 are the marks
// ([App] InfoDrvFileName, CautionDrvFileName; null when missing), the rest
// the volume icons added by FillDriveList.
struct DriveImages {
    QList<QIcon> icons;
};
inline constexpr int kInfoMark = 0, kCautionMark = 1;

// Schedule text and next-run text of a drive for schedule kind 0 or 1.
using ScheduleTexts = std::function<std::pair<std::string, std::string>(const _DRIVE_INFO_EX&, int kind)>;

// Empties the list and gives it `count` columns of equal width ("Drive",
// "Status", "Capacity" for three, else "Drive", "Capacity", "Schedule
// Setting", "Next Execution", "Status"; the capacity column right-aligned).
void SetupDriveListColumns(QTreeWidget& list, int count, const StringTable& strings);

// Rebuilds `images` and the rows; stores each element's image index in it.
// Each row's tooltip is its drive's letters and name.
void FillDriveList(QTreeWidget& list, DriveImages& images, DriveArray& drives, int mode, const StringTable& strings,
                   const ScheduleTexts& schedules = {});

// The row image of an element without a volume icon: the caution mark wins
// over the firmware-offer mark; -1 for neither.
int MarkOf(const _DRIVE_INFO_EX& element);

}  // namespace care::desk
