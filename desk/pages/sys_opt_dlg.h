// The system optimizer page (page 5): shows the drives' DIPM switch and the
// system's prefetch switch as the service reports them, with a
// recommendation for each; Apply writes a change through the service once
// the user agreed to restart the machine, then restarts it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "desk/window/desk_page.h"

class QComboBox;
class QLabel;

namespace care::desk {

class CImageButton;

enum SysOptControlId {
    kIdSysTitle = 1083, kIdSysDipmCombo = 1037, kIdSysDipmAdvice = 1074, kIdSysPrefetchCombo = 1039,
    kIdSysPrefetchAdvice = 1076, kIdSysApply = 1070,
};

// The service's five system settings; the page shows two of them.
using SystemConfig = std::array<int32_t, 5>;
inline constexpr int kConfigDipm = 1, kConfigPrefetch = 4;
inline constexpr int32_t kSettingAbsent = -1;

class CSysOptDlg : public DeskPage {
    Q_OBJECT

public:
    CSysOptDlg(PageHost& host, QWidget* parent);

    void OnApply();
    // A combo box changed: Apply follows the difference, and the advice.
    void OnSelectionChanged();

    // Restarts the machine; tests replace it (no test may restart one).
    std::function<void()> restart;

    const SystemConfig& Config() const { return config_; }
    // The stored settings with the combo boxes' choices in the two shown.
    SystemConfig ReadControls() const;
    QComboBox* Dipm() const { return dipm_; }
    QComboBox* Prefetch() const { return prefetch_; }
    QLabel* DipmAdvice() const { return dipmAdvice_; }
    QLabel* PrefetchAdvice() const { return prefetchAdvice_; }
    CImageButton* Apply() const { return apply_; }

private:
    void ReadConfig();
    void FillStateCombo(QComboBox& combo, int32_t state);
    void FillCombos();
    void ShowRecommendation();
    void ShowAdvice(QLabel& label, int32_t current, int32_t recommended);

    QComboBox *dipm_, *prefetch_;
    QLabel *dipmAdvice_, *prefetchAdvice_;
    CImageButton* apply_;
    SystemConfig config_{};
};

}  // namespace care::desk
