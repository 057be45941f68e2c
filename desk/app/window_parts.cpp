/*
 * Assembles the WindowParts of the caredesk main window. These are eight page makers, a modal
 * confirmation run before the Secure Erase page, a factory for the temperature unit dialog and the
 * about box function. Each maker builds its page over the host and parent it is called with. The
 * list holds the same makers in the same order as kPageTable in page_table.cpp.
 */
#include "desk/app/window_parts.h"

#include "common/app_settings.h"
#include "common/drive_list.h"
#include "desk/pages/erase_menu_dlg.h"
#include "desk/pages/erase_msg_dlg.h"
#include "desk/pages/optimize_dlg.h"
#include "desk/pages/over_prov_dlg.h"
#include "desk/pages/scan_dlg.h"
#include "desk/pages/secure_erase_usb_dlg.h"
#include "desk/pages/sys_opt_dlg.h"
#include "desk/pages/tool_page_makers.h"
#include "desk/support/about_box.h"
#include "desk/views/desc_dlg.h"
#include "desk/views/drive_dialogs.h"
#include "desk/views/drv_info_tab_dlg.h"
#include "desk/views/temp_dlg.h"

namespace care::desk {

namespace {

DeskPage* MakeDescPage(PageHost& host, QWidget* parent) {
    // UpdateURL is read from the app settings each time a home page is made.
    return new CDescDlg(host, GetAppIniString("UpdateURL"), parent);
}
DeskPage* MakeDrvInfoTabPage(PageHost& host, QWidget* parent) {
    // The release type and a new set of drive dialogs are produced for each page made.
    return new CDrvInfoTabDlg(host, parent, ReadReleaseType(), MakeDriveDialogs(host));
}
DeskPage* MakeOptimizePage(PageHost& host, QWidget* parent) { return new COptimizeDlg(host, parent); }
DeskPage* MakeScanPage(PageHost& host, QWidget* parent) { return new CScanDlg(host, parent); }
DeskPage* MakeOverProvPage(PageHost& host, QWidget* parent) { return new COverProvDlg(host, parent); }
DeskPage* MakeSysOptPage(PageHost& host, QWidget* parent) { return new CSysOptDlg(host, parent); }
DeskPage* MakeSecureEraseUsbPage(PageHost& host, QWidget* parent) { return new CSecureEraseUSBDlg(host, parent); }
DeskPage* MakeEraseMenuPage(PageHost& host, QWidget* parent) {
    // The tools menu's three sub-page makers: boot USB, ISO and restore.
    return new CEraseMenuDlg(host, parent, {MakeBootUsbToolPage, MakeIsoToolPage, MakeRestoreToolPage});
}

}  // namespace

WindowParts CaredeskWindowParts() {
    WindowParts parts;
    // Home first and the tools menu last, the same order as the page ids in kPageTable.
    parts.pages = {&MakeDescPage,     &MakeDrvInfoTabPage, &MakeOptimizePage,       &MakeScanPage,
                   &MakeOverProvPage, &MakeSysOptPage,     &MakeSecureEraseUsbPage, &MakeEraseMenuPage};
    // Captures nothing; the dialog runs modally on the stack, and its exec() result is returned as
    // it is.
    parts.confirmSecureErasePage = [](PageHost& host, QWidget* parent) {
        CEraseMsgDlg confirm(host, kEraseMsgShowPage, parent);
        return confirm.exec();
    };
    parts.temperatureUnitDialog = [](const StringTable& strings, MessageSeam& messages, AppSettings& settings,
                                     QWidget* parent) -> std::unique_ptr<QDialog> {
        // Returned unshown; whoever calls the factory owns the dialog.
        return std::make_unique<CTempDlg>(strings, messages, settings, parent);
    };
    // ShowAboutBox is stored as a plain function pointer.
    parts.aboutBox = &ShowAboutBox;
    return parts;
}

}  // namespace care::desk
