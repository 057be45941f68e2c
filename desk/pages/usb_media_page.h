// What the two pages that write whole USB sticks share (the bootable media
// writer and the capacity restore): the list of sticks the service offers,
// Start, the status text and progress, and one run on a worker thread.
// The stick chosen at Start is pinned by identity: list refreshes wait
// until the run has ended, and before the stick is opened the worker lists
// again and goes on only if that same stick is still there. The worker
// reaches the page only through queued signals.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "desk/pages/tool_page.h"
#include "desk/pages/usb_stick.h"

class QLabel;
class QProgressBar;
class QTreeWidget;

namespace care::desk {

class CImageButton;

enum UsbPageControlId {
    kIdUsbTitle = 1083, kIdUsbLabel = 1054, kIdUsbList = 1092, kIdUsbStatus = 1013, kIdUsbProgress = 1012,
    kIdUsbStart = 1015,
};

// Result of a run whose stick is no longer the one confirmed: "An error
// occurred at the USB flash drive."
inline constexpr int kStickChanged = 4;

class CUsbMediaPage : public CToolPage {
    Q_OBJECT

public:
    ~CUsbMediaPage() override;

    // Rebuilds the list from the service, keeping the selected row; while a
    // stick is pinned it only notes that a refresh is due.
    void RefreshUsbList();
    void OnStart();

    // The confirmation before the stick is wiped; true goes on. The tools
    // page hands in its confirmation dialog; a plain question by default.
    std::function<bool()> confirm;
    // The wait for the rewritten stick's volume, on the worker thread.
    std::function<bool(uint32_t mask)> volumeWait;

    bool Running() const { return running_; }
    int Result() const { return result_; }
    const std::vector<UsbStick>& Sticks() const { return sticks_; }
    QTreeWidget* List() const { return list_; }
    CImageButton* StartButton() const { return start_; }
    QLabel* Status() const { return status_; }
    QProgressBar* Progress() const { return progress_; }

signals:
    // From the worker: progress in per mille of (total, done), and the end.
    void Progressed(uint32_t total, uint32_t done);
    void RunEnded(int result);

protected:
    CUsbMediaPage(PageHost& host, QWidget* parent, bool spacedLetters);
    // Places the list label, list, status, progress and Start; the page
    // places its own texts.
    void PlaceCommon(int labelY, int listY, int progressY);

    // Before the confirmation: false stops (the page told the user why).
    virtual bool BeforeConfirm(const UsbStick&) { return true; }
    // After it, for checks the confirmation comes first for.
    virtual bool AfterConfirm(const UsbStick&) { return true; }
    // The run on the worker thread; it opens the stick with OpenPinned and
    // returns the result. The stick is closed after it in every case.
    virtual int RunJob(UsbStick& stick) = 0;
    // The end message on the UI thread.
    virtual void ShowEnd(int result) = 0;
    virtual uint32_t StatusTextId() const = 0;

    // On the worker: the pinned stick listed again and opened (request 11)
    // with its current letters; kStickChanged when it is not listed.
    int OpenPinned(UsbStick& stick);

private:
    void OnSelectionChanged();
    void OnRunEnded(int result);
    void EnableControls(bool enable);
    void Unpin();

    bool spaced_;
    QLabel* label_;
    QTreeWidget* list_;
    QLabel* status_;
    QProgressBar* progress_;
    CImageButton* start_;
    std::vector<UsbStick> sticks_;
    std::thread worker_;
    bool pinned_ = false;        // from Start until the end message is handled
    bool running_ = false;       // while the worker runs
    bool refreshPending_ = false;
    int result_ = 0;
};

}  // namespace care::desk
