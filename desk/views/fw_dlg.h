// The newer-firmware notice: newer firmware is published for the selected
// drive; OK hands the firmware's web page to the tray program, which opens
// it in the browser.
#pragma once

#include <QDialog>

#include <filesystem>

#include "desk/shell/drive_info_ex.h"
#include "desk/shell/message_seam.h"
#include "desk/shell/string_table.h"
#include "desk/views/view_dialog.h"

class QLabel;

namespace care::desk {

class CFwDlg : public CHelpDialog {
    Q_OBJECT

public:
    // `element` is copied. The tray program defaults to [App] TrayFileName
    // beside the program.
    CFwDlg(const StringTable& strings, MessageSeam& messages, const _DRIVE_INFO_EX& element, QWidget* parent = nullptr,
           std::filesystem::path trayProgram = {});

    QString Model() const;
    QString CurrentFirmware() const;
    QString LatestFirmware() const;

    void accept() override;

private:
    _DRIVE_INFO_EX element_;
    std::filesystem::path trayProgram_;
    QLabel* model_ = nullptr;
    QLabel* current_ = nullptr;
    QLabel* latest_ = nullptr;
};

}  // namespace care::desk
