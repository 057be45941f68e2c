// The Secure Erase page (page 6): pick a drive and one of the erase methods
// it offers, confirm, and have the service wipe the drive with the drive's
// own command (request 19). A one-second timer shows the estimated progress
// and polls the end (request 22); the result is then shown once. While the
// erase runs the machine is kept awake and the screen saver held off.
// Left Shift + double-click on a security-locked drive unlocks it with the
// suite's erase password.
#pragma once

#include <QTimer>

#include <functional>
#include <memory>

#include "desk/decode/erase_methods.h"
#include "desk/shell/worker_poll.h"
#include "desk/window/desk_page.h"
#include "desk/shell/drive_info_ex.h"
#include "desk/window/drive_list_fill.h"

class QDialog;
class QLabel;
class QProgressBar;
class QRadioButton;
class QTreeWidget;

namespace care::desk {

class CDrvListCtrl;
class CImageButton;
class KeepAwakeInhibitor;

enum SecureEraseControlId {
    kIdErsList = 1007, kIdErsStart = 1015, kIdErsStatus = 1013, kIdErsTitle = 1083, kIdErsProgress = 1012,
    kIdErsRemaining = 1030, kIdErsRemainingLabel = 1097, kIdErsWarning = 1132, kIdErsLog = 1063,
    kIdErsScheduler = 1062, kIdErsNormalTime = 1139, kIdErsEnhancedTime = 1140, kIdErsMethodCaption = 1133,
    kIdErsNormal = 1026, kIdErsEnhanced = 1027, kIdErsBlock = 1028, kIdErsCrypto = 1126,
};

// "%d:%02d:%02d" of a number of seconds.
QString RemainingTimeText(uint32_t seconds);

class CSecureEraseUSBDlg : public DeskPage {
    Q_OBJECT

public:
    CSecureEraseUSBDlg(PageHost& host, QWidget* parent);
    ~CSecureEraseUSBDlg() override;

    void OnStart();
    // The one-second tick: progress and remaining time, then the poll.
    void OnTimer();
    void OnLog();
    void TryUnlockDrive();
    void SaveColumnWidths();
    // Which methods the selected drive offers; with `apply` the radios,
    // time texts and selection follow. True when any method is offered.
    bool UpdateMethodButtons(bool apply);
    void UpdateControls();

    // The mode of the checked radio (1, 2, 4 or 8).
    int32_t SelectedMode() const;
    void SelectMode(int32_t mode);

    // The outside world, replaced by tests: the modal dialogs, the service
    // requests, the tick count in milliseconds, the left Shift key, and the
    // keep-awake holder (made on first use when empty).
    std::function<int(QDialog&)> execDialog;
    std::function<int(int disk, int mask, int mode, int timeoutSeconds)> eraseStart;
    std::function<int(int* running)> eraseResult;
    std::function<int(int disk, const char* password, int length)> unlock;
    std::function<int(int disk, _DRIVE_INFO_REPLY& reply)> readDrive;
    std::function<uint32_t()> tickCount;
    std::function<bool()> leftShiftDown;
    std::unique_ptr<KeepAwakeInhibitor> inhibitor;

    bool Running() const { return running_; }
    bool TimerActive() const { return timer_.isActive(); }
    const WorkerPoll& EndPoll() const { return endPoll_; }
    QTreeWidget* List() const;
    QRadioButton* Radio(int id) const;
    QLabel* Label(int id) const;
    QProgressBar* Progress() const { return progress_; }
    CImageButton* Button(int id) const;
    int LastResult() const { return result_; }

private:
    void FillList();
    void OnDriveItemChanged();
    int SelectedRow() const;
    const _DRIVE_INFO_EX* SelectedDrive() const;
    // Reads the selected drive again: true when its disk still holds the
    // model and serial of `pinned`, with the fresh record in `fresh`.
    bool StillTheSameDrive(const _DRIVE_INFO_EX& pinned, _DRIVE_INFO_REPLY& fresh);
    void BeginErase(const _DRIVE_INFO_REPLY& drive, int32_t mode, uint32_t estimate);
    void OnEndAnswer(int code, int running);
    void OnEraseEnd();
    void ShowRemaining(uint32_t seconds);
    QString TimeText(uint16_t word) const;

    CDrvListCtrl* list_;
    DriveImages images_;
    QLabel *status_, *title_, *listLabel_, *remaining_, *remainingLabel_, *warning_, *caption_;
    QLabel *normalTime_, *enhancedTime_;
    QRadioButton *normal_, *enhanced_, *block_, *crypto_;
    QProgressBar* progress_;
    CImageButton *log_, *scheduler_, *start_;
    QTimer timer_;
    // Asks the service whether the erase ended, off the UI thread.
    WorkerPoll endPoll_;
    bool running_ = false;
    bool ending_ = false;
    uint32_t estimate_ = 0;
    uint32_t startTick_ = 0;
    int result_ = 0;
    _DRIVE_INFO_REPLY driveCopy_{};
};

}  // namespace care::desk
