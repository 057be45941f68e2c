// Page 1 of the main window, Drive Information: above the drive list three
// views of the selected drive, switched by three tab buttons. The Summary
// shows a health gauge, a temperature gauge and the drive's identity and
// interface versions; "Support Features 1" lists seven interface features
// and "Support Features 2 & Status" eight features with their state. It
// opens the SMART and log, temperature log, IDENTIFY and firmware dialogs,
// and reads the temperature again every 10 minutes through the service.
//
// Everything shown comes from the page's own copy of the selected element
// of the window's drive array.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <optional>

#include "desk/decode/feature_lists.h"
#include "desk/decode/gauges.h"
#include "desk/views/drive_dialogs.h"
#include "desk/views/gauge_skin.h"
#include "desk/window/desk_page.h"
#include "desk/window/drive_list_fill.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace care::desk {

class CImageButton;
class CToolListCtrl;

enum DriveInfoView { kViewSummary = 1, kViewFeatures1 = 2, kViewFeatures2 = 3 };

// Control ids of the page, where tests and the window refer to them.
enum DrvInfoControlId {
    kIdDriveList = 1007, kIdSummaryView = 1091, kIdFeatures1View = 1092, kIdFeatures2View = 1105,
    kIdSmartButton = 1123, kIdTemperatureButton = 1093, kIdUpdateInfo = 1122, kIdDetailedInfo = 1094,
    kIdFeatureList1 = 1126, kIdFeatureList2 = 1125,
};
inline constexpr int kTemperatureTimerMs = 600000;

class CDrvInfoTabDlg : public DeskPage {
    Q_OBJECT

public:
    // `releaseType` 1 shows the temperature button, gauge and texts.
    CDrvInfoTabDlg(PageHost& host, QWidget* parent, uint32_t releaseType, DriveDialogs dialogs);

    // Asks the service for a drive's temperature (SSDSVCGetTemperature).
    std::function<int(int disk, int* temperature)> readTemperature;

    // The dialogs it opens; the window's by default.
    DriveDialogs& Dialogs() { return dialogs_; }

    // Shows view 1-3; `presser`, the view's button, takes the focus when the
    // change hides the widget that had it.
    void SelectView(int view, QWidget* presser = nullptr);
    // The drive list's selection changed.
    void OnDriveChanged();
    // The window read its drive array again.
    void OnDrivesRefreshed();
    // Tick of the 10-minute timer: the selected drive's temperature.
    void PollTemperature();

    // What the views show, for the window and tests.
    int View() const { return view_; }
    int SelectedIndex() const { return selected_; }
    const _DRIVE_INFO_EX& DriveCopy() const { return copy_; }
    const QTimer& TemperatureTimer() const { return poll_; }
    QTreeWidget& DriveList() const { return *list_; }
    CImageButton* Button(int id) const;
    QPushButton* UpdateInfoButton() const { return update_; }
    QPushButton* DetailedInfoButton() const { return detail_; }
    CToolListCtrl& FeatureList1() const { return *list1_; }
    QTreeWidget& FeatureList2() const { return *list2_; }
    // Value statics: model, serial, firmware, ATA version, SATA version.
    QLabel* Value(int i) const { return values_[i]; }
    // Labels: model, serial, firmware, ATA, SATA, speed.
    QLabel* Label(int i) const { return labels_[i]; }
    QString HealthText() const { return healthText_; }
    QString TemperatureText() const { return tempText_; }
    QString DescriptionText() const { return descText_; }
    const HealthGauge& Health() const { return health_; }
    const TemperatureGauge& Temperature() const { return tempGauge_; }
    int SpeedCode() const { return speed_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;
    // F1 opens the program's help.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void MakeControls();
    void LoadSkin();
    void RefreshViews();
    void RefreshSummary();
    void RefreshFeatures1();
    void RefreshFeatures2();
    // Refills a feature list; `status` gives a row's status text, or none
    // for an unsupported (grey) row.
    void FillFeatureList(QTreeWidget& list, int rows, uint32_t nameId, uint32_t explanationId,
                         const std::function<std::optional<QString>(int row)>& status);
    void ShowFeatureList(QTreeWidget* shown, QTreeWidget* other);
    void UpdateTemperature();
    void UpdateHealth();
    void ClearDriveTexts();
    void DescribeGauges();
    bool HasDrive() const { return selected_ >= 0; }
    bool IsNvme() const;
    // The erase probe before a drive dialog: false (after the message) when
    // destructive work runs.
    bool DriveFree();
    void OpenSmart();
    void OpenTemperatureLog();
    void OpenIdentify();
    void OpenFirmwareNotice();
    void StoreListWidths();
    void PaintSummary(QPainter& p);
    // The temperature gauge's frame, top left: it ends at the text column.
    QPoint TemperatureFrameAt() const;

    uint32_t releaseType_;
    DriveDialogs dialogs_;
    int view_ = 0;
    int selected_ = -1;
    _DRIVE_INFO_EX copy_{};
    QString healthText_, tempText_, descText_;
    HealthGauge health_;
    TemperatureGauge tempGauge_;
    FeatureMasks masks_;
    int speed_ = 0;

    QTreeWidget* list_ = nullptr;
    DriveImages images_;
    std::array<CImageButton*, 3> views_{};
    CImageButton* smart_ = nullptr;
    CImageButton* temperature_ = nullptr;
    QPushButton* update_ = nullptr;
    QPushButton* detail_ = nullptr;
    std::array<QLabel*, 6> labels_{};
    std::array<QLabel*, 5> values_{};
    QLabel* speedValue_ = nullptr;   // stays hidden: the speed line is painted at its place
    CToolListCtrl* list1_ = nullptr;
    QTreeWidget* list2_ = nullptr;
    QTimer poll_;

    GaugeSkin skin_;
    std::array<QColor, 3> bandColours_;
    QColor titleColour_, disabledColour_;
    std::array<QFont, 3> bandFonts_;
    QFont tempFont_, titleFont_, descFont_;
};

}  // namespace care::desk
