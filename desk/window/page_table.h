// The window's eight pages in page order: index, function button, class
// name and the function that makes the page. Behaviour that depends on a
// page goes through this table and the page's own virtuals, never through
// page numbers spread over the window.
#pragma once

#include <array>

#include "desk/window/desk_page.h"

namespace care::desk {

class PageHost;

enum PageIndex {
    kPageHome = 0,
    kPageDriveInfo = 1,
    kPageOptimize = 2,
    kPageScan = 3,
    kPageOverProv = 4,
    kPageSysOpt = 5,
    kPageSecureErase = 6,
    kPageTools = 7,
};
inline constexpr int kPageCount = 8;

using PageFactory = DeskPage* (*)(PageHost& host, QWidget* parent);

struct PageEntry {
    int index;
    int button;              // control id of its function button; 0 for the home page
    const char* className;   // also the page's object name
    PageFactory make;
    const char* title;       // what the page is called: its button's caption, and its accessible name
};

// Each page's maker, defined beside the page.
DeskPage* MakeDescPage(PageHost& host, QWidget* parent);
DeskPage* MakeDrvInfoTabPage(PageHost& host, QWidget* parent);
DeskPage* MakeOptimizePage(PageHost& host, QWidget* parent);
DeskPage* MakeScanPage(PageHost& host, QWidget* parent);
DeskPage* MakeOverProvPage(PageHost& host, QWidget* parent);
DeskPage* MakeSysOptPage(PageHost& host, QWidget* parent);
DeskPage* MakeSecureEraseUsbPage(PageHost& host, QWidget* parent);
DeskPage* MakeEraseMenuPage(PageHost& host, QWidget* parent);

extern const std::array<PageEntry, kPageCount> kPageTable;

}  // namespace care::desk
