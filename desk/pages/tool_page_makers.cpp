#include "desk/pages/tool_page_makers.h"

#include "desk/pages/iso_file_dlg.h"
#include "desk/pages/restore_dlg.h"
#include "desk/pages/secure_erase_dlg.h"

namespace care::desk {

QWidget* MakeBootUsbToolPage(PageHost& host, QWidget* parent) { return new CSecureEraseDlg(host, parent); }
QWidget* MakeIsoToolPage(PageHost& host, QWidget* parent) { return new CIsoFileDlg(host, parent); }
QWidget* MakeRestoreToolPage(PageHost& host, QWidget* parent) { return new CRestoreDlg(host, parent); }

}  // namespace care::desk
