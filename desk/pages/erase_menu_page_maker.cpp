/*
 * Makes the Supplementary Tools page with the USB creator, ISO steps and capacity restore pages
 * plugged in.
 */
#include "desk/pages/erase_menu_dlg.h"
#include "desk/pages/tool_page_makers.h"
#include "desk/window/page_table.h"

namespace care::desk {

DeskPage* MakeEraseMenuPage(PageHost& host, QWidget* parent) {
    return new CEraseMenuDlg(host, parent, {MakeBootUsbToolPage, MakeIsoToolPage, MakeRestoreToolPage});
}

}  // namespace care::desk
