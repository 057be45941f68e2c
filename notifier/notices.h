// The tray's three modeless notices, each owned by the tray window and
// deleted when it closes: the drive health warning, the firmware update
// notice and the program update notice. The two update notices sit at the
// bottom right of the screen's available area, one kind stacked above the
// other.
#pragma once

#include <QDialog>
#include <QString>
#include <QStyle>

#include <initializer_list>
#include <utility>

#include "desk/shell/drive_info_ex.h"
#include "desk/shell/string_table.h"
#include "notifier/update_checks.h"

class QLabel;
class QVBoxLayout;

namespace care::notifier {

// Control ids of the notices' texts, kept as object names.
inline constexpr int kIconControl = 1045, kModelControl = 1068, kSerialControl = 1002, kMessageControl = 1003,
                     kCurrentFwControl = 1069, kLatestFwControl = 1070, kCurrentVersionControl = 1099,
                     kLatestVersionControl = 1100, kUpdateIconControl = 1002, kUpdateMessageControl = 1004;

// Gap to the screen's edge and between stacked notices, in pixels.
inline constexpr int kNoticeMargin = 10;

// Health values: above 100 a warning, above 255 a failing drive.
inline constexpr int32_t kHealthCaution = 101, kHealthFailing = 256;

// The message of a health warning: text 416 for 101-255, 417 above 255,
// empty otherwise; each %s is TrayAppName.
QString HealthWarningText(int32_t health, const desk::StringTable& strings, const QString& trayAppName);

// Moves a notice to the bottom right of the available area, `offset`
// pixels above the lowest place.
void PlaceNotice(QWidget& notice, int offset);

class NoticeBase : public QDialog {
    Q_OBJECT

protected:
    // Either button ends the notice, which then deletes itself.
    // `strings` outlives the notice (the tray window's).
    NoticeBase(QWidget* owner, const desk::StringTable& strings);
    QVBoxLayout& Box();
    // A label named after its control id.
    QLabel* AddLabel(int id, const QString& text);
    // The system icon beside the notice's first text.
    void AddHead(int iconId, QStyle::StandardPixmap icon, QLabel* text);
    // A grid of "caption : value" rows.
    void AddRows(std::initializer_list<std::pair<QString, QLabel*>> rows);
    // The two buttons "&OK" and "&Cancel" in a row under the texts.
    void AddButtons();
    void keyPressEvent(QKeyEvent* event) override;   // F1 opens the help

private:
    const desk::StringTable& strings_;
};

// Opened once per disk and run of the tray program when health falls.
class CDrvMsgDlg : public NoticeBase {
    Q_OBJECT

public:
    CDrvMsgDlg(QWidget* owner, const desk::_DRIVE_INFO_EX& drive, const desk::StringTable& strings,
               const QString& trayAppName);
    void accept() override;   // start or bring forward caredesk, then close
};

class CFWUpdateDlg : public NoticeBase {
    Q_OBJECT

public:
    CFWUpdateDlg(QWidget* owner, const desk::_DRIVE_INFO_EX& drive, int offset, const desk::StringTable& strings,
                 const QString& trayAppName);
    void accept() override;   // open the drive's update page, then close

private:
    desk::_DRIVE_INFO_EX drive_;
};

class CUpdateMsgDlg : public NoticeBase {
    Q_OBJECT

public:
    CUpdateMsgDlg(QWidget* owner, ProgramVersion current, ProgramVersion latest, int offset,
                  const desk::StringTable& strings, const QString& trayAppName, const QString& appName);
    void accept() override;   // the first press starts or brings forward caredesk

private:
    bool pressed_ = false;
};

}  // namespace care::notifier
