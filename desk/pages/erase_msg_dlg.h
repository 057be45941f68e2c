// The confirmation before a drive or stick is wiped: mode 0 before the
// bootable USB media is written, mode 1 before the main window shows the
// Secure Erase page, mode 2 before the erase starts.
#pragma once

#include "desk/pages/understand_dlg.h"

namespace care::desk {

enum EraseMsgMode { kEraseMsgBootMedia = 0, kEraseMsgShowPage = 1, kEraseMsgStartErase = 2 };

class CEraseMsgDlg : public CUnderstandDlg {
    Q_OBJECT

public:
    CEraseMsgDlg(PageHost& host, int mode, QWidget* parent = nullptr);
};

}  // namespace care::desk
