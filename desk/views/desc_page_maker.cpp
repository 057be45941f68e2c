#include "desk/window/page_table.h"

namespace care::desk {

// An empty page until the page itself is built.
DeskPage* MakeDescPage(PageHost& host, QWidget* parent) { return new DeskPage(host, parent); }

}  // namespace care::desk
