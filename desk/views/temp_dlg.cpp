/*
 * Asks for the temperature unit. The combo is filled by FillUnitCombo and starts on Celsius, and
 * OK writes the chosen index into the settings.
 */
#include "desk/views/temp_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "desk/shell/open_help.h"
#include "desk/views/temp_trans_dlg.h"

namespace care::desk {

CTempDlg::CTempDlg(const StringTable& strings, MessageSeam& messages, AppSettings& settings, QWidget* parent)
    : CHelpDialog(strings, messages, parent), settings_(settings) {
    setWindowTitle(QStringLiteral("Temperature Setting"));
    auto* layout = new QVBoxLayout(this);
    // The dialog is as large as its contents, never larger: no empty strip.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new QLabel(QStringLiteral("Select the unit of temperature."), this));
    auto* form = new QFormLayout;
    unit_ = new QComboBox(this);
    auto* label = new QLabel(QStringLiteral("&Unit of temperature :"), this);
    label->setBuddy(unit_);
    form->addRow(label, unit_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CTempDlg::accept);
    // After filling, index 0 is the first unit FillUnitCombo adds and index 1 the second.
    FillUnitCombo(*unit_, strings);
    unit_->setCurrentIndex(0);   // Celsius
}

void CTempDlg::accept() {
    // The combo index is stored as is, so the setting holds 0 or 1 in the order FillUnitCombo adds
    // the units.
    settings_.Temperature = unit_->currentIndex();
    // The setting is stored before the base accept closes the dialog, so the caller sees the new
    // unit once the dialog returns.
    QDialog::accept();
}

}  // namespace care::desk
