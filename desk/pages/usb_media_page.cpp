/*
 * Implements the shared page for writing whole USB sticks. The constructor builds the controls and
 * wires selection, Start, device-change refreshes and two queued worker signals. OnStart copies
 * the selected stick and sets pinned_, so RefreshUsbList only flags refreshPending_; it then runs
 * the checks and the confirmation and starts one worker thread. The worker calls RunJob, closes
 * the stick, waits for its volume and emits RunEnded. OnRunEnded joins the thread on the UI
 * thread, clears pinned_, runs any deferred refresh and calls ShowEnd.
 */
#include "desk/pages/usb_media_page.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QTreeWidget>

#include "desk/controls/choice_list.h"
#include "desk/controls/image_button.h"
#include "desk/controls/skin_image.h"
#include "desk/pages/boot_media.h"
#include "desk/window/page_host.h"
#include "link/carelink.h"
#include "platform/system/keep_awake.h"

namespace care::desk {

namespace {
constexpr uint32_t kDriveHeader = 170, kConfirmWipe = 3894, kNot512 = 3893;
constexpr int kListX = 44, kListWidth = 488, kListHeight = 98;
}  // namespace

CUsbMediaPage::CUsbMediaPage(PageHost& host, QWidget* parent, bool spacedLetters)
    : CToolPage(host, parent), spaced_(spacedLetters), label_(new QLabel(this)), list_(new ChoiceList(this)),
      status_(new QLabel(this)), progress_(new QProgressBar(this)), start_(new CImageButton(this)) {
    // Both defaults are public members, so a page may replace them before Start.
    volumeWait = WaitForVolumeReady;
    confirm = [this] {
        // Only IDYES goes on; any other answer stops the run.
        return Host().Services().messages.Show(this, Host().Text(kConfirmWipe), MessageIcon::Warning,
                                              MessageButtons::YesNo) == IDYES;
    };
    label_->setObjectName(QString::number(kIdUsbLabel));
    label_->setText(QStringLiteral("Select a &USB flash drive :"));
    // The buddy lets the label's mnemonic move the focus to the list.
    label_->setBuddy(list_);
    label_->setFont(host.PageFont());
    label_->adjustSize();
    list_->setObjectName(QString::number(kIdUsbList));
    list_->setFont(host.PageFont());
    list_->setColumnCount(1);
    list_->setHeaderLabels({host.Text(kDriveHeader)});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setIconSize(QSize(16, 16));
    status_->setObjectName(QString::number(kIdUsbStatus));
    status_->setFont(host.PageFont());
    progress_->setObjectName(QString::number(kIdUsbProgress));
    progress_->setAccessibleName(QStringLiteral("Write progress"));
    // The range matches the per mille values that Progressed delivers through SetProgressPermille.
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    // It stays hidden until a run starts, and OnRunEnded hides it again.
    progress_->hide();
    start_->setObjectName(QString::number(kIdUsbStart));
    start_->setText(QStringLiteral("&Start"));
    start_->setAccessibleName(QStringLiteral("Start"));
    start_->setFont(host.PageFont());
    // When the skin images do not load, the button still gets its 74 by 26 size.
    if (!start_->LoadImages(SkinPath("ImgStartBtnFileName"), 74, 26)) start_->resize(74, 26);

    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CUsbMediaPage::OnSelectionChanged);
    connect(start_, &QAbstractButton::clicked, this, &CUsbMediaPage::OnStart);
    // Queued, so the lambda runs on the page's thread even though the worker emits Progressed.
    connect(this, &CUsbMediaPage::Progressed, this,
            [this](uint32_t total, uint32_t done) { Host().SetProgressPermille(total, done, *progress_); },
            Qt::QueuedConnection);
    connect(this, &CUsbMediaPage::RunEnded, this, &CUsbMediaPage::OnRunEnded, Qt::QueuedConnection);
    // Device changes rebuild the list, or only mark a refresh while a stick is pinned.
    connect(&host.Events(), &PageHostEvents::DeviceChanged, this, &CUsbMediaPage::RefreshUsbList);
}

CUsbMediaPage::~CUsbMediaPage() {
    // The worker's lambda uses this page, so destruction waits until the job has returned.
    if (worker_.joinable()) worker_.join();
}

void CUsbMediaPage::PlaceCommon(int labelY, int listY, int progressY) {
    label_->move(kListX, labelY);
    list_->setGeometry(kListX, listY, kListWidth, kListHeight);
    // The column leaves room for a vertical scroll bar, so it fits inside the list.
    list_->header()->resizeSection(0, kListWidth - style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    status_->setGeometry(kListX, 336, kListWidth, 17);
    progress_->setGeometry(kListX, progressY, kListWidth, 12);
    start_->move(461, 373);
}

void CUsbMediaPage::RefreshUsbList() {
    if (pinned_) {
        refreshPending_ = true;
        return;
    }
    // The row to keep is remembered before clearing; with no current item, -1 is raised to 0.
    const int selected = std::max(0, list_->indexOfTopLevelItem(list_->currentItem()));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    list_->setUpdatesEnabled(false);
    // Signals are blocked so clearing and refilling do not call OnSelectionChanged, which would
    // reset result_.
    list_->blockSignals(true);
    list_->clear();
    sticks_ = ReadUsbSticks();
    const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    for (const UsbStick& s : sticks_) {
        auto* item = new QTreeWidgetItem(list_, {UsbRowText(s, spaced_)});
        // Only sticks with a letter among A to Z get the drive icon.
        if (s.letterMask & ((1u << 26) - 1)) item->setIcon(0, icon);
    }
    list_->blockSignals(false);
    if (!sticks_.empty()) {
        // The previous row is kept if it still exists, else the first row is used; for example,
        // row 3 with 2 sticks gives row 0.
        QTreeWidgetItem* item = list_->topLevelItem(selected < static_cast<int>(sticks_.size()) ? selected : 0);
        list_->setCurrentItem(item);
        item->setSelected(true);
        list_->scrollToItem(item);
    }
    // An empty list leaves the label, list and Start disabled.
    EnableControls(true);
    list_->setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
}

void CUsbMediaPage::EnableControls(bool enable) {
    const bool rows = !sticks_.empty();
    label_->setEnabled(enable && rows);
    list_->setEnabled(enable && rows);
    start_->setEnabled(enable && rows && !list_->selectedItems().isEmpty());
}

void CUsbMediaPage::OnSelectionChanged() {
    if (pinned_) return;
    // A new selection clears the previous run's result.
    result_ = 0;
    start_->setEnabled(!list_->selectedItems().isEmpty());
}

void CUsbMediaPage::Unpin() {
    pinned_ = false;
    if (refreshPending_) {
        refreshPending_ = false;
        RefreshUsbList();
    }
}

void CUsbMediaPage::OnStart() {
    if (pinned_) return;
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return;
    const int row = list_->indexOfTopLevelItem(selected.front());
    if (row < 0 || row >= static_cast<int>(sticks_.size())) return;
    refreshPending_ = false;
    // The stick chosen now is the stick written: refreshes wait from here on.
    UsbStick stick = sticks_[row];
    // The stick is pinned before any message box, so device changes during the dialogs are
    // deferred.
    pinned_ = true;
    if (stick.blockLength != 512) {
        Host().Services().messages.Show(this, Host().Text(kNot512), MessageIcon::Error);
        return Unpin();
    }
    // The checks run in order: BeforeConfirm, the confirmation, then AfterConfirm. The first false
    // unpins, which also runs a deferred refresh.
    if (!BeforeConfirm(stick) || !confirm() || !AfterConfirm(stick)) return Unpin();

    progress_->setValue(0);
    progress_->show();
    running_ = true;
    Host().EnableMainButtons(false);
    EnableControls(false);
    status_->setText(Host().Text(StatusTextId()));
    // Assigning to a still-joinable std::thread terminates the program, so any earlier thread is
    // joined first.
    if (worker_.joinable()) worker_.join();
    // The stick is captured by value and the lambda is mutable. OpenPinned inside RunJob can then
    // update its letters, and volumeWait gets the current mask.
    worker_ = std::thread([this, stick]() mutable {
        platform::SystemKeepAwake awake;
        awake.Hold("caredesk", "Writing a USB flash drive");
        const int result = RunJob(stick);
        // The stick is closed after RunJob whatever it returned.
        SSDSVCCloseUSB();
        volumeWait(stick.letterMask);
        awake.Release();
        // The signal is queued to the UI thread, where OnRunEnded joins this thread.
        emit RunEnded(result);
    });
}

int CUsbMediaPage::OpenPinned(UsbStick& stick) {
    // The list is read again; if no stick has the same path, name and capacity, nothing is opened.
    const std::optional<UsbStick> now = FindPinnedStick(stick);
    if (!now) return kStickChanged;
    // The caller's copy takes the current letters, which later reach volumeWait.
    stick = *now;
    return SSDSVCOpenUSB(stick.path.c_str(), static_cast<int>(stick.letterMask));
}

void CUsbMediaPage::OnRunEnded(int result) {
    if (worker_.joinable()) worker_.join();
    running_ = false;
    result_ = result;
    Host().EnableMainButtons(true);
    // The page is unpinned before the deferred refresh, because RefreshUsbList returns early while
    // pinned.
    pinned_ = false;
    if (refreshPending_) {
        refreshPending_ = false;
        RefreshUsbList();
    } else {
        EnableControls(true);
    }
    ShowEnd(result);
    // The status and progress are reset only after ShowEnd returns.
    status_->clear();
    progress_->setValue(0);
    progress_->hide();
}

}  // namespace care::desk
