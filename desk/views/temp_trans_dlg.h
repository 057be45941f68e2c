// The Temperature Log: a drive's temperature history as the drive's SCT
// history table gives it, in the unit the user picks here, read again every
// minute while "Updates temperature transition." is ticked.
#pragma once

#include <QDialog>
#include <QTimer>

#include <functional>

#include "desk/shell/app_settings_record.h"
#include "desk/shell/message_seam.h"
#include "desk/shell/string_table.h"
#include "desk/views/view_dialog.h"

class QCheckBox;
class QComboBox;

namespace care::desk {

class CTempGraph;

inline constexpr int kHistoryRefreshMs = 60000;

class CTempTransDlg : public CHelpDialog {
    Q_OBJECT

public:
    // `settings` holds the unit and the auto-update choice; OK stores both.
    CTempTransDlg(const StringTable& strings, MessageSeam& messages, AppSettings& settings, int disk,
                  QWidget* parent = nullptr,
                  std::function<int(int disk, void* table)> readHistory = {});

    // Reads the history again and loads it into the graph.
    void RefreshHistory();
    // The one-minute tick.
    void OnTimer();
    // After OK: the user chose another unit than the stored one.
    bool UnitChanged() const { return unitChanged_; }

    QComboBox& Unit() const { return *unit_; }
    QCheckBox& AutoUpdate() const { return *autoUpdate_; }
    CTempGraph& Graph() const { return *graph_; }
    const QTimer& Timer() const { return timer_; }

    void accept() override;

private:
    AppSettings& settings_;
    int disk_;
    std::function<int(int, void*)> readHistory_;
    QComboBox* unit_ = nullptr;
    QCheckBox* autoUpdate_ = nullptr;
    CTempGraph* graph_ = nullptr;
    QTimer timer_;
    bool unitChanged_ = false;
};

// Fills a unit combo box: "Celsius", "Fahrenheit".
void FillUnitCombo(QComboBox& combo, const StringTable& strings);

}  // namespace care::desk
