// "Temperature Setting": asks for the unit of temperature while none is
// stored yet; OK stores the choice.
#pragma once

#include <QDialog>

#include "desk/shell/app_settings_record.h"
#include "desk/shell/message_seam.h"
#include "desk/shell/string_table.h"
#include "desk/views/view_dialog.h"

class QComboBox;

namespace care::desk {

class CTempDlg : public CHelpDialog {
    Q_OBJECT

public:
    CTempDlg(const StringTable& strings, MessageSeam& messages, AppSettings& settings, QWidget* parent = nullptr);
    QComboBox& Unit() const { return *unit_; }
    void accept() override;

private:
    AppSettings& settings_;
    QComboBox* unit_ = nullptr;
};

}  // namespace care::desk
