/*
 * Builds the over-provisioning page as a new child widget of `parent`.
 */
#include "desk/pages/over_prov_dlg.h"
#include "desk/window/page_table.h"

namespace care::desk {

DeskPage* MakeOverProvPage(PageHost& host, QWidget* parent) { return new COverProvDlg(host, parent); }

}  // namespace care::desk
