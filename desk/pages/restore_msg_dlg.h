// The confirmation before the USB restore wipes a stick and gives it back
// its whole capacity.
#pragma once

#include "desk/pages/understand_dlg.h"

namespace care::desk {

class CRestoreMsgDlg : public CUnderstandDlg {
    Q_OBJECT

public:
    explicit CRestoreMsgDlg(PageHost& host, QWidget* parent = nullptr);
};

}  // namespace care::desk
