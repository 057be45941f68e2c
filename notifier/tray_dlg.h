// The tray window: hidden, it owns the tray icon and its menu, polls the
// service's job status every 300 ms to animate the icon and show the job's
// progress in the tip, opens health warnings and, once a day when the user
// allows it, the update notices.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "common/http_client.h"
#include "desk/shell/drive_array.h"
#include "desk/shell/single_instance.h"
#include "desk/shell/string_table.h"
#include "notifier/notices.h"
#include "notifier/tray_jobs.h"
#include "notifier/update_checks.h"

class QAction;
class QMenu;

namespace care::notifier {

inline constexpr int kTrayTickMs = 300;
inline constexpr int kAnimationFrames = 8;
// The first daily check comes this long after start, then one a day.
inline constexpr std::chrono::seconds kFirstCheckDelay{180};
inline constexpr std::chrono::hours kCheckInterval{24};

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct TrayOptions {
    desk::StringTable strings;
    std::shared_ptr<TrayJobs> jobs;
    std::shared_ptr<HttpClient> http;
    MonotonicClock clock;              // the daily checks' clock
    ProgramVersion version;            // the own version, for the program update check
    std::string firmwareListUrl;       // [App] FWUpdateURL
    std::string programListUrl;        // [App] UpdateURL
    // Where the drive refresh reads drives (on the check's thread); the
    // service when not set.
    std::function<std::unique_ptr<desk::DriveSource>()> driveSource;
    bool takeInstanceLock = true;
};

class CTrayDlg : public QWidget {
    Q_OBJECT

public:
    explicit CTrayDlg(TrayOptions options);
    ~CTrayDlg() override;

    // One timer step (also run by the 300 ms timer); safe against re-entry
    // from a nested event loop.
    void OnTimer();
    void OnCancelTask();
    void OnOpen();
    // A suspend is coming: cancel the job the service reports running.
    void OnSuspend();

    // The popup menu with its entries' states set for now.
    QMenu* PopupMenu();

    // False when another tray program took the instance lock first.
    bool HoldsInstanceLock() const { return instanceLock_ != nullptr; }
    QSystemTrayIcon& TrayIcon() { return icon_; }
    const QIcon& NormalIcon() const { return normalIcon_; }
    const QIcon& FrameIcon(int frame) const { return frames_.at(frame); }
    int FrameIndex() const { return frameIndex_; }
    const desk::DriveArray& Drives() const { return drives_; }
    CDrvMsgDlg* HealthWarning(int disk) const { return warnings_.at(disk); }
    CFWUpdateDlg* FirmwareNotice(int disk) const { return firmwareNotices_.at(disk); }
    CUpdateMsgDlg* ProgramNotice() const { return programNotice_; }
    // Check threads of any window still running in this process; one may
    // outlive its window by its network and service time-outs.
    static int ChecksInFlight();

    // Daily checks started so far, and whether one is running now.
    int ChecksStarted() const { return checksStarted_; }
    bool CheckRunning() const { return checkRunning_; }

signals:
    // A drive refresh or daily check has been taken in.
    void ChecksDone();
    // The window has closed: the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void StartChecks(bool daily);
    void TakeChecks(const CheckOutcome& outcome, bool daily);
    void ShowHealthWarnings();
    void PollJobStatus();
    void ShowFirmwareNotice(const desk::_DRIVE_INFO_EX& drive);
    void ShowProgramNotice(const CheckOutcome& outcome);
    int ProgramVersionOffset() const;
    void UpdateMenuStates();

    struct CheckLink;
    TrayOptions options_;
    std::shared_ptr<CheckLink> link_;
    QString trayAppName_;
    QSystemTrayIcon icon_;
    QIcon normalIcon_;
    std::array<QIcon, kAnimationFrames> frames_;
    int frameIndex_ = 0;
    host::_TRIM_STATUS previous_{};
    std::unique_ptr<desk::InstanceLock> instanceLock_;
    desk::DriveArray drives_;
    std::chrono::steady_clock::time_point lastCheck_;
    std::string programUrl_;
    std::array<QPointer<CDrvMsgDlg>, desk::kMaxDisks> warnings_{};
    std::array<bool, desk::kMaxDisks> warned_{};   // never cleared: one warning per disk and run
    std::array<QPointer<CFWUpdateDlg>, desk::kMaxDisks> firmwareNotices_{};
    QPointer<CUpdateMsgDlg> programNotice_;
    QTimer timer_;
    QMenu* menu_ = nullptr;
    QAction* cancelAction_ = nullptr;
    QAction* openAction_ = nullptr;
    bool inTick_ = false;
    bool checkRunning_ = false;
    int checksStarted_ = 0;
};

}  // namespace care::notifier
