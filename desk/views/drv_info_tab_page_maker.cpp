/*
 * Builds the Drive Information page with the stored release type and the host's drive dialogs.
 */
#include "common/drive_list.h"
#include "desk/views/drv_info_tab_dlg.h"
#include "desk/window/page_table.h"

namespace care::desk {

DeskPage* MakeDrvInfoTabPage(PageHost& host, QWidget* parent) {
    return new CDrvInfoTabDlg(host, parent, ReadReleaseType(), MakeDriveDialogs(host));
}

}  // namespace care::desk
