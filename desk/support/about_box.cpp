/*
 * Opens the About box and gives it a report writer whose drive and string data are copies taken
 * when the box opens, so writing the report never reads the window.
 */
#include "desk/support/about_box.h"

#include "common/app_settings.h"
#include "desk/support/ver_info_dlg.h"

namespace care::desk {

SystemReportInput MakeReportInput(const DriveArray& drives, const StringTable& strings) {
    SystemReportInput input;
    input.drives = drives;
    input.appName = GetAppIniString("TrayAppName");
    // Capturing by value gives the lookup its own copy of the string table, so it stays usable
    // after this function returns.
    input.text = [strings](uint32_t id) { return strings.Get(id); };
    return input;
}

void ShowAboutBox(DeskServices& services, const QIcon& icon, const DriveArray& drives, QWidget* parent) {
    CVerInfoDlg box(services, icon, parent);
    // The input is built once per box; each call copies it and adds the version line the box
    // passes in.
    box.writeReport = [input = MakeReportInput(drives, services.strings)](const std::filesystem::path& path,
                                                                         const QString& versionLine) {
        SystemReportInput report = input;
        report.versionLine = versionLine.toStdString();
        return WriteSystemInfoReport(path, report);
    };
    box.exec();
}

}  // namespace care::desk
