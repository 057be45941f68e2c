/*
 * Shows the Temperature Log. The constructor lays out the unit combo, the auto-update box and a
 * fixed-size graph, loads both choices from the settings and reads the history once. After that,
 * activating the combo and each timer tick call RefreshHistory, which reads a fresh 512-byte table
 * through readHistory_ and hands it to the graph. OK writes both choices back and stops the timer.
 */
#include "desk/views/temp_trans_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>

#include <array>

#include "desk/decode/temperature_scale.h"
#include "desk/shell/open_help.h"
#include "desk/views/temp_graph.h"
#include "link/carelink.h"

namespace care::desk {

namespace {
constexpr uint32_t kStrCelsius = 3010, kStrFahrenheit = 3011;
}

void FillUnitCombo(QComboBox& combo, const StringTable& strings) {
    // The combo is cleared first, so a refill gives exactly two entries: index 0 is the Celsius
    // string and index 1 the Fahrenheit string.
    combo.clear();
    combo.addItem(QString::fromStdString(strings.Get(kStrCelsius)));
    combo.addItem(QString::fromStdString(strings.Get(kStrFahrenheit)));
}

CTempTransDlg::CTempTransDlg(const StringTable& strings, MessageSeam& messages, AppSettings& settings, int disk,
                             QWidget* parent, std::function<int(int, void*)> readHistory)
    : CHelpDialog(strings, messages, parent), settings_(settings), disk_(disk), readHistory_(std::move(readHistory)) {
    // With no reader given, SSDSVCGetTempHistory reads the history.
    if (!readHistory_) readHistory_ = [](int d, void* table) { return SSDSVCGetTempHistory(d, table); };
    setWindowTitle(QStringLiteral("Temperature Log"));
    auto* layout = new QGridLayout(this);
    // As large as its contents (the graph has a fixed size): no empty strip.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* unitLabel = new QLabel(QStringLiteral("&Unit of temperature :"), this);
    layout->addWidget(unitLabel, 0, 0);
    unit_ = new QComboBox(this);
    unitLabel->setBuddy(unit_);
    layout->addWidget(unit_, 0, 1);
    autoUpdate_ = new QCheckBox(QStringLiteral("&Updates temperature transition."), this);
    layout->addWidget(autoUpdate_, 0, 2);
    graph_ = new CTempGraph(this);
    graph_->setFixedSize(480, 260);
    layout->addWidget(graph_, 1, 0, 1, 3);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(buttons, 2, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &CTempTransDlg::accept);

    FillUnitCombo(*unit_, strings);
    unit_->setCurrentIndex(IsFahrenheit(settings_.Temperature) ? 1 : 0);
    autoUpdate_->setChecked(settings_.TemperatureUpdate != 0);
    RefreshHistory();
    // Connected after the first fill, so opening reads the history once.
    connect(unit_, &QComboBox::activated, this, [this] { RefreshHistory(); });
    connect(&timer_, &QTimer::timeout, this, &CTempTransDlg::OnTimer);
    timer_.start(kHistoryRefreshMs);
}

void CTempTransDlg::RefreshHistory() {
    std::array<uint8_t, 512> table{};
    const int result = readHistory_(disk_, table.data());
    // A result that is a multiple of 100, such as 0 or 200, passes the table; any other result
    // passes null, which the graph shows as no history.
    graph_->SetHistory(result % 100 == 0 ? table.data() : nullptr, unit_->currentIndex());
}

void CTempTransDlg::OnTimer() {
    // The timer always runs; the box only decides whether a tick reads the history again.
    if (autoUpdate_->isChecked()) RefreshHistory();
}

void CTempTransDlg::accept() {
    const int unit = unit_->currentIndex();
    // The unit is compared before it is stored, so UnitChanged reports a change from the saved
    // unit; nothing here sets it back to false.
    if (unit != settings_.Temperature) unitChanged_ = true;
    settings_.Temperature = unit;
    settings_.TemperatureUpdate = autoUpdate_->isChecked() ? 1 : 0;
    // The timer is stopped so no tick reads the history after the dialog closes.
    timer_.stop();
    QDialog::accept();
}

}  // namespace care::desk
