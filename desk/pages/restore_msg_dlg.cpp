/*
 * Gives the shared CUnderstandDlg base the restore's two texts through SetTexts: a warning that
 * the stick's data is lost for good, then the yes-or-no question.
 */
#include "desk/pages/restore_msg_dlg.h"

namespace care::desk {

CRestoreMsgDlg::CRestoreMsgDlg(PageHost& host, QWidget* parent) : CUnderstandDlg(host, parent) {
    SetTexts(QStringLiteral("Restore the capacity will permanently delete all data on the USB flash drive.\n"
                            "The deleted data can not be recovered. Make sure to backup your necessary data "
                            "before running."),
             QStringLiteral("Do you want to erase data on the USB flash drive and restore its capacity?"));
}

}  // namespace care::desk
