/*
 * Builds the DriveDialogs openers. Each one runs its dialog modally on the stack and returns when
 * the dialog closes; the temperature log also reports whether the unit changed.
 */
#include "desk/views/drive_dialogs.h"

#include "desk/views/fw_dlg.h"
#include "desk/views/identify_dlg.h"
#include "desk/views/log_dlg.h"
#include "desk/views/temp_trans_dlg.h"
#include "desk/window/page_host.h"

namespace care::desk {

DriveDialogs MakeDriveDialogs(PageHost& host) {
    DriveDialogs d;
    // The openers hold `host` by reference, so the host must outlive the returned DriveDialogs.
    d.smartAndLogs = [&host](QWidget* parent, const _DRIVE_INFO_EX& drive) {
        CLogDlg dialog(host, drive, parent);
        dialog.exec();
    };
    d.identify = [&host](QWidget* parent, const _DRIVE_INFO_EX& drive) {
        CIdentifyDlg dialog(host, drive, parent);
        dialog.exec();
    };
    d.temperatureLog = [&host](QWidget* parent, const _DRIVE_INFO_EX& drive) {
        CTempTransDlg dialog(host.Services().strings, host.Services().messages, host.Settings(), drive.reply.info.diskNumber, parent);
        dialog.exec();
        // Read after exec returns, while the dialog object still exists.
        return dialog.UnitChanged();
    };
    d.firmwareNotice = [&host](QWidget* parent, const _DRIVE_INFO_EX& drive) {
        CFwDlg dialog(host.Services().strings, host.Services().messages, drive, parent);
        dialog.exec();
    };
    return d;
}

}  // namespace care::desk
