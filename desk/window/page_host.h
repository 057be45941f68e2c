// What a page of the main window gets from the window: the drive array and
// its refresh, the pages' drive lists, the busy state, progress, settings,
// strings, the message seam and the skin. The window hands it to each page
// when the page is made; no page reaches the window any other way.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

#include "desk/shell/app_settings_record.h"
#include "desk/shell/desk_services.h"
#include "desk/shell/drive_info_ex.h"
#include "desk/window/drive_list_fill.h"

class QColor;
class QFont;
class QProgressBar;
class QTreeWidget;
class QWidget;

namespace care::desk {

struct SkinImage;

// The host's signals, for the pages to connect to.
class PageHostEvents : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // A read of the drive array ended and Drives() now holds what it read
    // (also after newer firmware offers were merged in).
    void DrivesRefreshed();
    // A read failed; the last good array stays on screen.
    void RefreshFailed(int result);
    // The service went away: a request answered 2004. Emitted once per loss.
    void ServiceLost();
    // A device came or went (arrival, removal, nodes changed); emitted
    // after the drive array was read again.
    void DeviceChanged(uint32_t type);
};

class PageHost {
public:
    virtual ~PageHost() = default;

    virtual PageHostEvents& Events() = 0;
    // Strings, message seam and HTTP client of the program.
    virtual DeskServices& Services() = 0;
    virtual QString Text(uint32_t id) const = 0;
    virtual AppSettings& Settings() = 0;
    // The window, as parent of the pages' dialogs and message boxes.
    virtual QWidget* Window() = 0;
    // Ends the program as the exit button does (never while busy), once
    // the checked installer was handed to the desktop; keeps its path.
    virtual void QuitAndInstall(const QString& installer) = 0;

    // The drive array, in disk order; pages address a drive by its index
    // here and copy the element they work on.
    virtual const DriveArray& Drives() const = 0;
    // Reads the array again off the UI thread; DrivesRefreshed when it
    // ends, after the registered lists were refilled if the drives changed
    // (not while busy: then when the job ends). While a read runs, a second
    // request makes one more read follow it, never two at once.
    virtual void RefreshDrives() = 0;
    // After an operation: `passes` reads, each after a pause on a timer,
    // then the registered lists refilled in their order; `done` runs at the
    // end on the UI thread.
    virtual void RefreshAfterOperation(int passes, std::function<void()> done = {}) = 0;

    // Disable: busy, and only the current page's function button stays
    // enabled. Pages disable before a job and enable after it.
    virtual void EnableMainButtons(bool enable) = 0;
    virtual bool Busy() const = 0;
    virtual int CurrentPage() const = 0;

    // The pages' drive lists (modes of drive_list_fill.h).
    virtual void SetupDriveListColumns(QTreeWidget& list, int count) = 0;
    virtual void FillDriveList(QTreeWidget& list, DriveImages& images, int mode) = 0;
    // A list refilled after operations and device changes; `afterFill`
    // runs after each refill.
    virtual void RegisterDriveList(int page, QTreeWidget* list, DriveImages* images, int mode,
                                   std::function<void()> afterFill = {}) = 0;
    virtual int SetProgressPermille(uint32_t total, uint32_t done, QProgressBar& bar) = 0;
    virtual bool IsSystemDriveOnHdd() const = 0;
    // "%d MB" / "%d.%02d GB".
    virtual QString CapacityText(uint64_t bytes) const = 0;

    // The skin.
    virtual const QColor& BackgroundColour() const = 0;
    virtual const QColor& TextColour() const = 0;
    virtual const QFont& PageFont() const = 0;
    virtual const SkinImage& PageBackground() const = 0;
    virtual const SkinImage& TabLine() const = 0;
};

}  // namespace care::desk
