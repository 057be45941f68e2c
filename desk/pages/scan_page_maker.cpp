/*
 * Creates the scan page with parent as its Qt parent.
 */
#include "desk/pages/scan_dlg.h"
#include "desk/window/page_table.h"

namespace care::desk {

DeskPage* MakeScanPage(PageHost& host, QWidget* parent) { return new CScanDlg(host, parent); }

}  // namespace care::desk
