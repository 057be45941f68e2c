#include "desk/window/page_table.h"

namespace care::desk {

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

}  // namespace care::desk
