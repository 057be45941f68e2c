#include "desk/pages/erase_menu_dlg.h"
#include "desk/window/page_table.h"

namespace care::desk {

// The tools whose pages are not built yet show empty children.
DeskPage* MakeEraseMenuPage(PageHost& host, QWidget* parent) { return new CEraseMenuDlg(host, parent); }

}  // namespace care::desk
