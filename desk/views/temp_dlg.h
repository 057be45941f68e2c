// "Temperature Setting": asks for the unit of temperature while none is
// stored yet; OK stores the choice.
#pragma once

#include <QDialog>

#include "desk/shell/app_settings_record.h"
#include "desk/shell/message_seam.h"
#include "desk/shell/string_table.h"

class QComboBox;

namespace care::desk {

class CTempDlg : public QDialog {
    Q_OBJECT

public:
    CTempDlg(const StringTable& strings, MessageSeam& messages, AppSettings& settings, QWidget* parent = nullptr);
    QComboBox& Unit() const { return *unit_; }
    void accept() override;

protected:
    // F1 opens the program's help.
    void keyPressEvent(QKeyEvent* event) override;

private:
    const StringTable& strings_;
    MessageSeam& messages_;
    AppSettings& settings_;
    QComboBox* unit_ = nullptr;
};

}  // namespace care::desk
