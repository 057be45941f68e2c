/*
 * A notice dialog shows the model, the current firmware and the latest firmware of a copied drive
 * element. The constructor lays out an icon over four rows, the message, three caption and value
 * rows, and the OK and Cancel buttons, then fills the values from the copy. OK starts the tray
 * program with the firmware address taken from that same copy and always closes as accepted.
 * Cancel only rejects. The accessors read the shown label texts back.
 */
#include "desk/views/fw_dlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <system_error>

#include "common/app_settings.h"
#include "common/http_url.h"
#include "common/packed_field.h"
#include "desk/shell/open_help.h"
#include "desk/shell/drive_texts.h"
#include "platform/system/process_run.h"

namespace care::desk {

CFwDlg::CFwDlg(const StringTable& strings, MessageSeam& messages, const _DRIVE_INFO_EX& element, QWidget* parent,
               std::filesystem::path trayProgram)
    : CHelpDialog(strings, messages, parent), element_(element), trayProgram_(std::move(trayProgram)) {
    // An empty path falls back to the TrayFileName path read from the application's settings.
    if (trayProgram_.empty()) trayProgram_ = GetAppIniFilePath("TrayFileName");
    setWindowTitle(QString::fromStdString(GetAppIniString("AppName")));
    auto* layout = new QGridLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    layout->addWidget(icon, 0, 0, 4, 1, Qt::AlignTop);
    layout->addWidget(new QLabel(QStringLiteral("A newer version of firmware for this drive has been released.\n"
                                                "Would you like to check our web site for more information?"),
                                 this),
                      0, 1, 1, 2);
    // Captions and the label pointers they fill are paired by index. Row i + 1 sits under the
    // message in row 0.
    const char* captions[3] = {"Model Number :", "Current FW version :", "Latest FW version :"};
    QLabel** values[3] = {&model_, &current_, &latest_};
    for (int i = 0; i < 3; ++i) {
        layout->addWidget(new QLabel(QString::fromLatin1(captions[i]), this), i + 1, 1);
        *values[i] = new QLabel(this);
        layout->addWidget(*values[i], i + 1, 2);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The buttons get their own texts with & mnemonics instead of the style's default texts.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancel"));
    layout->addWidget(buttons, 4, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &CFwDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CFwDlg::reject);

    // The maker's USB products and NVMe drives are known by their friendly name.
    model_->setText(QString::fromStdString(DriveName(element_)));
    const _DRIVE_INFO& info = element_.reply.info;
    // The firmware field may fill its array without a terminator. qstrnlen caps the length at
    // sizeof info.firmware, so a full field still reads whole.
    current_->setText(QString::fromLatin1(info.firmware, qstrnlen(info.firmware, sizeof info.firmware)));
    // The latest version is unpacked from the element's latestFirmware field, not from the reply.
    latest_->setText(QString::fromStdU16String(PackedText(element_, &_DRIVE_INFO_EX::latestFirmware)));
}

QString CFwDlg::Model() const { return model_->text(); }
QString CFwDlg::CurrentFirmware() const { return current_->text(); }
QString CFwDlg::LatestFirmware() const { return latest_->text(); }

void CFwDlg::accept() {
    // The address comes from the downloaded update list: the tray program
    // gets it only as an http(s) address with a host (any other first
    // argument would select one of its own modes).
    const std::string url = QString::fromStdU16String(PackedText(element_, &_DRIVE_INFO_EX::firmwareUrl)).toStdString();
    // The error_code overload makes a missing or unreadable path return false instead of throwing.
    std::error_code ec;
    // Without the program file or an http(s) address, nothing starts, but the dialog still closes
    // as accepted.
    if (std::filesystem::is_regular_file(trayProgram_, ec) && IsHttpUrl(url))
        platform::StartDetached({trayProgram_.string(), url});
    QDialog::accept();
}

}  // namespace care::desk
