/*
 * Supplies the page table's maker that builds the system optimizer page.
 */
#include "desk/pages/sys_opt_dlg.h"
#include "desk/window/page_table.h"

namespace care::desk {

DeskPage* MakeSysOptPage(PageHost& host, QWidget* parent) { return new CSysOptDlg(host, parent); }

}  // namespace care::desk
