#include "desk/pages/tool_page_makers.h"

#include "desk/pages/erase_msg_dlg.h"
#include "desk/pages/iso_file_dlg.h"
#include "desk/pages/restore_dlg.h"
#include "desk/pages/restore_msg_dlg.h"
#include "desk/pages/secure_erase_dlg.h"
#include "desk/shell/message_seam.h"

namespace care::desk {

// The two stick pages wipe what the user picked: each asks through its
// "I understand" dialog before it goes on.
QWidget* MakeBootUsbToolPage(PageHost& host, QWidget* parent) {
    auto* page = new CSecureEraseDlg(host, parent);
    page->confirm = [&host, page] { return CEraseMsgDlg(host, kEraseMsgBootMedia, page).exec() == IDOK; };
    return page;
}

QWidget* MakeIsoToolPage(PageHost& host, QWidget* parent) { return new CIsoFileDlg(host, parent); }

QWidget* MakeRestoreToolPage(PageHost& host, QWidget* parent) {
    auto* page = new CRestoreDlg(host, parent);
    page->confirm = [&host, page] { return CRestoreMsgDlg(host, page).exec() == IDOK; };
    return page;
}

}  // namespace care::desk
