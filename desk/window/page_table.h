// The window's eight pages in page order: index, function button, class
// name and title. Behaviour that depends on a page goes through this table
// and the page's own virtuals, never through page numbers spread over the
// window. The pages themselves stand above the window: the program hands
// the window their makers (desk/window/window_parts.h).
#pragma once

#include <array>

namespace care::desk {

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

struct PageEntry {
    int index;
    int button;              // control id of its function button; 0 for the home page
    const char* className;   // also the page's object name
    const char* title;       // what the page is called: its button's caption, and its accessible name
};

inline constexpr std::array<PageEntry, kPageCount> kPageTable = {{
    {kPageHome, 0, "CDescDlg", "Home"},
    {kPageDriveInfo, 1003, "CDrvInfoTabDlg", "Drive Information"},
    {kPageOptimize, 1002, "COptimizeDlg", "Performance Optimizer"},
    {kPageScan, 1006, "CScanDlg", "Diagnostic Scan"},
    {kPageOverProv, 1007, "COverProvDlg", "Over Provisioning"},
    {kPageSysOpt, 1008, "CSysOptDlg", "System Optimizer"},
    {kPageSecureErase, 1009, "CSecureEraseUSBDlg", "Secure Erase"},
    {kPageTools, 1011, "CEraseMenuDlg", "Supplementary Tools"},
}};

}  // namespace care::desk
