/*
 * Builds the Secure Erase page under parent for the page table.
 */
#include "desk/pages/secure_erase_usb_dlg.h"
#include "desk/window/page_table.h"

namespace care::desk {

DeskPage* MakeSecureEraseUsbPage(PageHost& host, QWidget* parent) { return new CSecureEraseUSBDlg(host, parent); }

}  // namespace care::desk
