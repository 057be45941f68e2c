/*
 * Builds the table of the main window's function pages. Each entry pairs a page id with its
 * button's control id, a class name, a maker and a title, and each maker constructs its page over
 * the PageHost and parent it is given. Three free functions beside the table open dialogs that
 * belong to pages: the modal confirmation before the Secure Erase page, the temperature unit
 * dialog and the about box. The makers and those three dialogs are the same ones window_parts.cpp
 * hands out as a WindowParts value.
 */
#include "desk/window/page_table.h"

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

// UpdateURL is read from the app settings each time a home page is made.
DeskPage* MakeDescPage(PageHost& host, QWidget* parent) {
    return new CDescDlg(host, GetAppIniString("UpdateURL"), parent);
}
DeskPage* MakeDrvInfoTabPage(PageHost& host, QWidget* parent) {
    // The release type is read, and a new set of drive dialogs is made over the same host, at each
    // call.
    return new CDrvInfoTabDlg(host, parent, ReadReleaseType(), MakeDriveDialogs(host));
}
DeskPage* MakeOptimizePage(PageHost& host, QWidget* parent) { return new COptimizeDlg(host, parent); }
DeskPage* MakeScanPage(PageHost& host, QWidget* parent) { return new CScanDlg(host, parent); }
DeskPage* MakeOverProvPage(PageHost& host, QWidget* parent) { return new COverProvDlg(host, parent); }
DeskPage* MakeSysOptPage(PageHost& host, QWidget* parent) { return new CSysOptDlg(host, parent); }
DeskPage* MakeSecureEraseUsbPage(PageHost& host, QWidget* parent) { return new CSecureEraseUSBDlg(host, parent); }
DeskPage* MakeEraseMenuPage(PageHost& host, QWidget* parent) {
    // The tools menu receives the makers of its own three sub-pages in this order: boot USB, ISO,
    // restore.
    return new CEraseMenuDlg(host, parent, {MakeBootUsbToolPage, MakeIsoToolPage, MakeRestoreToolPage});
}

}  // namespace

// Control ids of the function buttons, as the window names them.
const std::array<PageEntry, kPageCount> kPageTable = {{
    {kPageHome, 0, "CDescDlg", &MakeDescPage, "Home"},
    {kPageDriveInfo, 1003, "CDrvInfoTabDlg", &MakeDrvInfoTabPage, "Drive Information"},
    {kPageOptimize, 1002, "COptimizeDlg", &MakeOptimizePage, "Performance Optimizer"},
    {kPageScan, 1006, "CScanDlg", &MakeScanPage, "Diagnostic Scan"},
    {kPageOverProv, 1007, "COverProvDlg", &MakeOverProvPage, "Over Provisioning"},
    {kPageSysOpt, 1008, "CSysOptDlg", &MakeSysOptPage, "System Optimizer"},
    {kPageSecureErase, 1009, "CSecureEraseUSBDlg", &MakeSecureEraseUsbPage, "Secure Erase"},
    {kPageTools, 1011, "CEraseMenuDlg", &MakeEraseMenuPage, "Supplementary Tools"},
}};

// The dialog lives on the stack, so it is destroyed when this returns; the caller gets only
// exec()'s result.
int ConfirmSecureErasePage(PageHost& host, QWidget* parent) {
    CEraseMsgDlg confirm(host, kEraseMsgShowPage, parent);
    return confirm.exec();
}

// The dialog is returned unshown, and the caller owns it through the unique_ptr.
std::unique_ptr<QDialog> MakeTemperatureUnitDialog(const StringTable& strings, MessageSeam& messages,
                                                   AppSettings& settings, QWidget* parent) {
    return std::make_unique<CTempDlg>(strings, messages, settings, parent);
}

// Forwards its arguments to ShowAboutBox unchanged.
void OpenAboutBox(DeskServices& services, const QIcon& icon, const DriveArray& drives, QWidget* parent) {
    ShowAboutBox(services, icon, drives, parent);
}

}  // namespace care::desk
