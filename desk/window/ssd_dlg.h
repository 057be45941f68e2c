// The main window of caredesk: a borderless skinned window of 750 x 580
// with seven function buttons that switch eight pages, the program's drive
// array and the services the pages share (drive lists, capacities, the
// busy state that locks the other functions while a job runs). It is the
// pages' host; the drive array is read off the UI thread.
#pragma once

#include <QDialog>
#include <QFont>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "desk/controls/image_button.h"
#include "desk/controls/skin_image.h"
#include "desk/shell/app_settings_record.h"
#include "desk/shell/desk_services.h"
#include "desk/shell/single_instance.h"
#include "desk/window/desk_page.h"
#include "desk/shell/drive_array.h"
#include "desk/window/drive_array_reader.h"
#include "desk/window/drive_list_fill.h"
#include "desk/window/page_host.h"
#include "desk/window/page_table.h"
#include "desk/window/schedule_display.h"
#include "desk/window/window_parts.h"

class QAbstractItemModel;
class QLabel;
class QProgressBar;
class QSocketNotifier;
class QTreeWidget;

namespace care::desk {

// Control ids of the window's buttons.
enum MainButtonId {
    kIdDriveInfo = 1003, kIdOptimize = 1002, kIdScan = 1006, kIdOverProv = 1007, kIdSysOpt = 1008,
    kIdSecureErase = 1009, kIdTools = 1011, kIdInfoMenu = 1045, kIdHelpMenu = 1041, kIdMinimise = 1042,
    kIdExit = 1043,
};
// Commands of the two menus.
inline constexpr int kCmdAbout = 32783, kCmdLicence = 32784, kCmdHelp = 32787;
inline constexpr int kFunctionCount = 7;
inline constexpr int kWindowWidth = 750, kWindowHeight = 580;
inline constexpr int kCaptionBand = 67;   // the top band drags the window

class CSSDDlg : public QDialog, public PageHost {
    Q_OBJECT

public:
    // `parts`: the pages and the dialogs of theirs that the window opens.
    CSSDDlg(DeskServices& services, DriveSource& drives, std::shared_ptr<HttpClient> firmwareHttp, WindowParts parts,
            QWidget* parent = nullptr);
    ~CSSDDlg() override;

    // PageHost.
    PageHostEvents& Events() override { return events_; }
    DeskServices& Services() override { return services_; }
    QString Text(uint32_t id) const override;
    AppSettings& Settings() override { return settings_; }
    QWidget* Window() override { return this; }
    void QuitAndInstall(const QString& installer) override;
    const DriveArray& Drives() const override { return drives_; }
    void RefreshDrives() override;
    void RefreshAfterOperation(int passes, std::function<void()> done = {}) override;
    void EnableMainButtons(bool enable) override;
    bool Busy() const override { return busy_; }
    int CurrentPage() const override { return current_; }
    void SetupDriveListColumns(QTreeWidget& list, int count) override;
    void FillDriveList(QTreeWidget& list, DriveImages& images, int mode) override;
    void RegisterDriveList(int page, QTreeWidget* list, DriveImages* images, int mode,
                           std::function<void()> afterFill = {}) override;
    int SetProgressPermille(uint32_t total, uint32_t done, QProgressBar& bar) override;
    bool IsSystemDriveOnHdd() const override;
    QString CapacityText(uint64_t bytes) const override;
    const QColor& BackgroundColour() const override { return background_; }
    const QColor& TextColour() const override { return text_; }
    const QFont& PageFont() const override { return pageFont_; }
    const SkinImage& PageBackground() const override { return blank_; }
    const SkinImage& TabLine() const override { return tabLine_; }

    // Starts a read of the drive array (and a fetch of the firmware update
    // list when the user wants it); the array changes when the read ends.
    bool RefreshDriveList();
    // A read of the array, or an operation's refresh, is under way.
    bool Refreshing() const;
    // What the window's status line says; empty while all is well.
    QString StatusText() const;
    bool ExportIdentifyCsv(const QString& path, const _DRIVE_INFO_EX& element, const QAbstractItemModel& rows);

    // A function button pressed: n = 1-7. When the change hides the widget
    // with the focus, `presser` (the button pressed) takes it, or with none
    // the first control of the page shown.
    void SelectFunction(int n, QWidget* presser = nullptr);
    void OnExit();
    // A device came or went: the drives are read again and the lists
    // refilled when the read ends (after the running job, when one runs);
    // then DeviceChanged tells the pages.
    void FollowDeviceChange(uint32_t type);
    // The window stops listening to the kernel's device events; whoever owns
    // it then reports changes through FollowDeviceChange.
    void IgnoreKernelDeviceEvents();

    DeskPage* Page(int index) const { return pages_[index]; }
    CImageButton* Button(int id) const;
    const QString& InstallerPath() const { return installerPath_; }
    // A fetch of the firmware update list is under way.
    bool FirmwareListFetching() const { return firmware_.Running(); }

    // The confirmation asked before the Secure Erase page opens (the erase
    // dialog in its page mode); IDOK goes on.
    std::function<int()> confirmSecureErase;
    // Runs the unit-of-temperature dialog the window opens once it is up,
    // while no unit was ever chosen (release type 1).
    std::function<int(QDialog&)> execTemperatureUnit = [](QDialog& d) { return d.exec(); };
    // The copy of the stored schedules the 1 s tick compares with the store.
    ScheduleCache& Schedules() { return schedules_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void reject() override;
    // F1 opens the help, as on the pages.
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    struct RegisteredList {
        int page;
        QTreeWidget* list;
        DriveImages* images;
        int mode;
        std::function<void()> afterFill;
    };

    void InitDialog();
    // Starts (or joins) a read; the number of the read that answers it.
    uint64_t StartRead();
    void OnDrivesRead(uint64_t serial, const DriveRead& read);
    // Runs `then` once read number `serial` has been handled.
    void AfterRead(uint64_t serial, std::function<void()> then);
    void RunRefreshPass(int left, std::function<void()> done);
    void MakeButtons();
    void LayoutMainWindow();
    void LoadMainSkin();
    void ShowMenu(int id);
    void OnCommand(int command);
    void OnFirmwareListFetched();
    void RefillDriveLists();
    void SaveWindowState();
    // Timer 1: a stored schedule that differs from the copy refreshes the
    // optimizer and scan lists and the copy.
    void OnScheduleTick();
    void UpdateScheduleDisplays();
    ScheduleTexts StoredScheduleTexts();
    int FunctionIndex(int page) const { return page - 1; }

    struct ReadWaiter {
        uint64_t serial;
        std::function<void()> then;
    };

    DeskServices& services_;
    PageHostEvents events_;
    DriveSource& source_;
    WindowParts parts_;
    std::unique_ptr<InstanceLock> instance_;
    QIcon appIcon_;
    std::array<DeskPage*, kPageCount> pages_{};
    bool busy_ = false;
    bool devicesPending_ = false;
    int current_ = 0;
    AppSettings settings_;
    SkinImage backgroundImage_, blank_, tabLine_;
    QColor background_, text_;
    QString installerPath_;
    DriveArray drives_;
    std::array<CImageButton*, kFunctionCount> functions_{};
    CImageButton *info_ = nullptr, *help_ = nullptr, *minimise_ = nullptr, *exit_ = nullptr;
    QFont pageFont_;
    QTimer timer_;
    ScheduleCache schedules_;
    bool scheduleTicking_ = false;
    QTimer deviceSettle_;
    QSocketNotifier* deviceNotifier_ = nullptr;
    int ueventFd_ = -1;
    FirmwareListFetcher firmware_;
    DriveArrayReader reader_;
    std::vector<ReadWaiter> waiters_;
    int operations_ = 0;          // operation refreshes under way (each holds the wait cursor)
    bool serviceLost_ = false;    // ServiceLost told, no good read since
    bool listsStale_ = false;     // the array changed since the lists were refilled
    QLabel* status_ = nullptr;
    std::vector<RegisteredList> lists_;
    QPoint dragOffset_;
    bool dragging_ = false;
};

}  // namespace care::desk
