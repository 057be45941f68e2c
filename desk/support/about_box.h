// The About box as the main window's information menu opens it: its report
// writer works from copies, made here on the UI thread, of the drive array
// and the strings, never from the window itself.
#pragma once

#include <QIcon>

#include "desk/shell/desk_services.h"
#include "desk/support/system_report.h"

class QWidget;

namespace care::desk {

// The report's input from the window's drive array and the program's
// strings: everything but the version line, which the box adds.
SystemReportInput MakeReportInput(const DriveArray& drives, const StringTable& strings);

// Opens the About box modally over `parent`.
void ShowAboutBox(DeskServices& services, const QIcon& icon, const DriveArray& drives, QWidget* parent);

}  // namespace care::desk
