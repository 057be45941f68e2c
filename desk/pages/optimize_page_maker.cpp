/*
 * Creates the performance optimizer page for the given host under parent.
 */
#include "desk/pages/optimize_dlg.h"
#include "desk/window/page_table.h"

namespace care::desk {

DeskPage* MakeOptimizePage(PageHost& host, QWidget* parent) { return new COptimizeDlg(host, parent); }

}  // namespace care::desk
