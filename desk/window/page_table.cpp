#include "desk/window/page_table.h"

namespace care::desk {

// Control ids of the function buttons, as the window names them.
const std::array<PageEntry, kPageCount> kPageTable = {{
    {kPageHome, 0, "CDescDlg", &MakeDescPage},
    {kPageDriveInfo, 1003, "CDrvInfoTabDlg", &MakeDrvInfoTabPage},
    {kPageOptimize, 1002, "COptimizeDlg", &MakeOptimizePage},
    {kPageScan, 1006, "CScanDlg", &MakeScanPage},
    {kPageOverProv, 1007, "COverProvDlg", &MakeOverProvPage},
    {kPageSysOpt, 1008, "CSysOptDlg", &MakeSysOptPage},
    {kPageSecureErase, 1009, "CSecureEraseUSBDlg", &MakeSecureEraseUsbPage},
    {kPageTools, 1011, "CEraseMenuDlg", &MakeEraseMenuPage},
}};

}  // namespace care::desk
