// The dialogs the drive information tab opens for the selected drive, as
// functions the tab is given: the window wires them to the real dialogs,
// tests to recorders. Each gets the tab's own copy of the drive's element.
#pragma once

#include <functional>

#include "desk/shell/drive_info_ex.h"

class QWidget;

namespace care::desk {

class PageHost;

struct DriveDialogs {
    using Opener = std::function<void(QWidget* parent, const _DRIVE_INFO_EX& drive)>;
    Opener smartAndLogs;     // SMART attributes and device logs (CLogDlg)
    Opener identify;         // IDENTIFY viewer (CIdentifyDlg)
    // Temperature log (CTempTransDlg); true when the user changed the unit.
    std::function<bool(QWidget* parent, const _DRIVE_INFO_EX& drive)> temperatureLog;
    Opener firmwareNotice;   // newer-firmware notice (CFwDlg)
};

// The program's dialogs. An opener left empty opens nothing.
DriveDialogs MakeDriveDialogs(PageHost& host);

}  // namespace care::desk
