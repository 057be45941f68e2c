/*
 * Drive information page: a drive list, three view buttons, painted health and temperature values,
 * and buttons that open the drive dialogs. Selecting a row copies that element of the host's drive
 * array into copy_, and every view reads only that copy. OnDrivesRefreshed replaces the copy only
 * while the row still holds the same drive, and the poll timer changes only its temperature.
 * RefreshViews calls all three refreshers, but only the one for view_ does work, showing its own
 * controls and hiding the rest. Dialogs go through the DriveDialogs openers, and each needs a
 * selected drive.
 */
#include "desk/views/drv_info_tab_dlg.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <cstring>

#include "common/app_settings.h"
#include "common/operation_probe.h"
#include "desk/controls/choice_list.h"
#include "desk/controls/image_button.h"
#include "desk/decode/ata_versions.h"
#include "desk/decode/temperature_scale.h"
#include "desk/shell/drive_array.h"
#include "desk/shell/open_help.h"
#include "desk/views/drv_info_tab_places.h"
#include "desk/views/tool_list_ctrl.h"
#include "desk/shell/drive_texts.h"
#include "desk/window/focus_keeper.h"
#include "desk/window/page_host.h"
#include "desk/window/page_table.h"
#include "link/carelink.h"

namespace care::desk {

using drvinfo::kButtonIn;
using drvinfo::kHealthFrameAt;
using drvinfo::kSpeedAt;
using drvinfo::kTabLineAt;

namespace {

constexpr uint32_t kStrSmartLog = 566, kStrSmart = 559, kStrTemperatureLog = 565, kStrDriveBusy = 3804;
constexpr uint32_t kStrFeature = 3050, kStrExplanation = 3051, kStrStatus = 3052;
constexpr int kDefaultFontSize = 22;

// A bold copy of `base` with the given pixel height; 0 means 22.
QFont BoldFont(const QFont& base, int height) {
    QFont f(base);
    // A non-positive height falls back to 22 pixels, so an ini size of 0 gives 22.
    f.setPixelSize(height > 0 ? height : kDefaultFontSize);
    f.setWeight(QFont::Bold);
    return f;
}

// qstrnlen stops at the first NUL or at `size`, whichever comes first, so fixed fields need no
// terminator.
QString Latin(const char* text, std::size_t size) { return QString::fromLatin1(text, qstrnlen(text, size)); }

}  // namespace

CDrvInfoTabDlg::CDrvInfoTabDlg(PageHost& host, QWidget* parent, uint32_t releaseType, DriveDialogs dialogs)
    : DeskPage(host, parent), releaseType_(releaseType), dialogs_(std::move(dialogs)) {
    setObjectName(QStringLiteral("CDrvInfoTabDlg"));
    // A public member, so the reading can be replaced; PollTemperature is its only caller here.
    readTemperature = [](int disk, int* temperature) { return SSDSVCGetTemperature(disk, temperature); };
    MakeControls();
    // The skin must be loaded before the temperature button is placed, and the button must already
    // exist.
    LoadSkin();
    // In its frame, whose width comes with the skin.
    temperature_->move(TemperatureFrameAt() + kButtonIn);
    // Repeating; only OnDriveChanged starts it.
    poll_.setSingleShot(false);
    connect(&poll_, &QTimer::timeout, this, &CDrvInfoTabDlg::PollTemperature);

    // The columns share the viewport's width, which a hidden list has not
    // laid out yet.
    list_->viewport()->resize(list_->maximumViewportSize());
    host.SetupDriveListColumns(*list_, 2);
    const AppSettings& s = host.Settings();
    // Saved widths apply only when both are non-zero: {0, 150} keeps the columns the host set up.
    if (s.drvWidth[0] && s.drvWidth[1]) {
        list_->setColumnWidth(0, s.drvWidth[0]);
        list_->setColumnWidth(1, s.drvWidth[1]);
    }
    host.FillDriveList(*list_, images_, kListDriveInfo);
    // The host can refill this list and calls OnDriveChanged when it does; a selection made by the
    // user comes through the connection below.
    host.RegisterDriveList(kPageDriveInfo, list_, &images_, kListDriveInfo, [this] { OnDriveChanged(); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CDrvInfoTabDlg::OnDriveChanged);
    connect(&host.Events(), &PageHostEvents::DrivesRefreshed, this, &CDrvInfoTabDlg::OnDrivesRefreshed);

    // SelectView ignores the view that is already current, hence the test.
    if (view_ != kViewSummary) SelectView(kViewSummary);
}

void CDrvInfoTabDlg::MakeControls() {
    PageHost& host = Host();
    const QFont font = host.PageFont();
    setFont(font);
    auto text = [&](uint32_t id) { return host.Text(id); };
    auto label = [&](const QString& caption, QRect r) {
        auto* l = new QLabel(caption, this);
        l->setGeometry(r);
        // The statics take the window's text colour on the page's own
        // background (no fill: an empty value shows nothing).
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, host.TextColour());
        l->setPalette(pal);
        return l;
    };

    auto* description = label(QStringLiteral("The Drive Information feature enables displaying various "
                                             "information about the drives."),
                              QRect(44, 10, 488, 40));
    description->setWordWrap(true);
    description->setFont(BoldFont(font, 14));
    auto* listLabel = label(QStringLiteral("Select a &Drive :"), QRect(44, 66, 300, 18));

    list_ = new ChoiceList(this);
    listLabel->setBuddy(list_);
    list_->setObjectName(QStringLiteral("DriveList"));
    list_->setGeometry(44, 86, 488, 98);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);

    const char* viewImages[3] = {"ImgSummaryBtnFileName", "ImgSupportBtnFileName", "ImgEnableBtnFileName"};
    const int viewIds[3] = {kIdSummaryView, kIdFeatures1View, kIdFeatures2View};
    const QString viewNames[3] = {QStringLiteral("Summary"), QStringLiteral("Support Features 1"),
                                  QStringLiteral("Support Features 2 & Status")};
    int x = kTabLineAt.x();
    // The buttons run left to right from kTabLineAt, each one placed at the previous one's right
    // edge; button i shows view i + 1.
    for (int i = 0; i < 3; ++i) {
        auto* b = new CImageButton(this);
        b->setObjectName(QString::number(viewIds[i]));
        b->SetVertical(true);
        b->LoadImages(SkinPath(viewImages[i]));
        b->move(x, kTabLineAt.y());
        x += b->width();
        const int view = i + 1;
        // `b` is passed so that SelectView can settle focus on the button that was pressed.
        connect(b, &QAbstractButton::clicked, this, [this, b, view] { SelectView(view, b); });
        b->setAccessibleName(viewNames[i]);
        b->setCheckable(true);   // checked while its view shows
        views_[i] = b;
    }

    smart_ = new CImageButton(this);
    smart_->SetVertical(true);
    smart_->LoadImages(SkinPath("ImgSmartBtnFileName"));
    smart_->move(kHealthFrameAt + kButtonIn);
    smart_->setToolTip(text(releaseType_ == 1 ? kStrSmartLog : kStrSmart));
    connect(smart_, &QAbstractButton::clicked, this, &CDrvInfoTabDlg::OpenSmart);
    temperature_ = new CImageButton(this);
    temperature_->SetVertical(true);
    temperature_->LoadImages(SkinPath("ImgTempBtnFileName"));
    temperature_->setToolTip(text(kStrTemperatureLog));
    connect(temperature_, &QAbstractButton::clicked, this, &CDrvInfoTabDlg::OpenTemperatureLog);
    // Only release type 1 offers the temperature log; other releases keep its button hidden and
    // disabled.
    if (releaseType_ != 1) {
        temperature_->hide();
        temperature_->setEnabled(false);
    }

    const char* captions[6] = {"Model Number :", "Serial Number :", "Firmware Version :",
                               "ATA Version :",  "SATA Version :",  "SATA Speed :"};
    // Rows are 20 pixels apart from y 375, so row i sits at 375 + 20i, for example SATA Speed at
    // 475.
    for (int i = 0; i < 6; ++i) labels_[i] = label(QString::fromLatin1(captions[i]), QRect(48, 375 + 20 * i, 150, 17));
    // The model (up to 40 characters) reaches nearly to the page's edge;
    // the serial (20) has the model's width.
    const QRect valueRects[5] = {{205, 375, 370, 17}, {205, 395, 300, 17}, {205, 415, 160, 17},
                                 {205, 435, 160, 17}, {205, 455, 300, 17}};
    // Only five value labels: the speed has speedValue_, which stays hidden, while speed_ holds
    // its code.
    for (int i = 0; i < 5; ++i) values_[i] = label(QString(), valueRects[i]);
    speedValue_ = label(QString(), QRect(kSpeedAt, QSize(300, 17)));
    speedValue_->hide();

    update_ = new QPushButton(QStringLiteral("&Update Information"), this);
    update_->setGeometry(354, 415, 180, 25);
    connect(update_, &QPushButton::clicked, this, &CDrvInfoTabDlg::OpenFirmwareNotice);
    detail_ = new QPushButton(QStringLiteral("Detailed &Information"), this);
    detail_->setGeometry(393, 463, 140, 29);
    connect(detail_, &QPushButton::clicked, this, &CDrvInfoTabDlg::OpenIdentify);

    const StringTable& strings = host.Services().strings;
    list1_ = new CToolListCtrl(strings, this);
    list2_ = new QTreeWidget(this);
    // Both lists share one rectangle; ShowFeatureList shows one and hides the other.
    for (QTreeWidget* l : {static_cast<QTreeWidget*>(list1_), list2_}) {
        l->setGeometry(44, 240, 488, 210);
        l->setRootIsDecorated(false);
        l->setSelectionBehavior(QAbstractItemView::SelectRows);
        l->setAllColumnsShowFocus(true);
        l->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid #d0d0d0; }"));   // grid lines
        l->hide();
    }
    // No label names the lists: the view's name does.
    list1_->setAccessibleName(viewNames[1]);
    list2_->setAccessibleName(viewNames[2]);
    list1_->setHeaderLabels({text(kStrFeature), text(kStrExplanation)});
    list1_->setColumnWidth(0, 120);
    list2_->setHeaderLabels({text(kStrFeature), text(kStrExplanation), text(kStrStatus)});
    list2_->setColumnWidth(0, 120);
    // Column 1 takes what columns 0 and 2 leave: viewport width minus 120 + 70.
    list2_->setColumnWidth(1, list2_->viewport()->width() - 190);
    list2_->setColumnWidth(2, 70);
    list1_->setMouseTracking(true);
}

void CDrvInfoTabDlg::LoadSkin() {
    skin_.Load();
    const QFont font = Host().PageFont();
    // Normal, caution and warning, in the same order as bandFonts_.
    bandColours_ = {IniColour("HealthNormalCol"), IniColour("HealthCautionCol"), IniColour("HealthWarningCol")};
    titleColour_ = IniColour("HealthTitelCol");
    disabledColour_ = IniColour("TextDisableCol");
    bandFonts_ = {BoldFont(font, GetAppIniInt("HealthFontSize")), BoldFont(font, GetAppIniInt("HealthFontSizeCaution")),
                  BoldFont(font, GetAppIniInt("HealthFontSizeWarning"))};
    tempFont_ = BoldFont(font, GetAppIniInt("TempFontSize"));
    titleFont_ = BoldFont(font, 14);
    descFont_ = BoldFont(font, 12);
}

// Maps control ids to their buttons; any other id gives nullptr.
CImageButton* CDrvInfoTabDlg::Button(int id) const {
    switch (id) {
        case kIdSummaryView: return views_[0];
        case kIdFeatures1View: return views_[1];
        case kIdFeatures2View: return views_[2];
        case kIdSmartButton: return smart_;
        case kIdTemperatureButton: return temperature_;
        default: return nullptr;
    }
}

bool CDrvInfoTabDlg::IsNvme() const { return copy_.reply.info.flags & kDriveNvme; }

void CDrvInfoTabDlg::SelectView(int view, QWidget* presser) {
    // Ignores the current view and any view outside Summary to Features 2, for example 0 or 4.
    if (view == view_ || view < kViewSummary || view > kViewFeatures2) return;
    // The keeper is taken before the controls change and settled after RefreshViews has hidden and
    // shown them.
    const FocusKeeper focus(*this);
    view_ = view;
    for (int i = 0; i < 3; ++i) {
        const bool current = i + 1 == view;
        // Only buttons whose state changes are repainted.
        if (views_[i]->Current() != current) {
            views_[i]->SetCurrent(current);
            views_[i]->update();
        }
    }
    RefreshViews();
    focus.Settle(presser, this);
    update();
}

void CDrvInfoTabDlg::OnDriveChanged() {
    // Zeroed first, so that with no row every view reads an empty record.
    std::memset(&copy_, 0, sizeof copy_);
    const auto selected = list_->selectedItems();
    const int row = selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.first());
    const DriveArray& drives = Host().Drives();
    // Stopped on every change; restarted only for a drive whose temperature was read and when
    // TemperatureUpdate is non-zero.
    poll_.stop();
    if (row < 0 || row >= static_cast<int>(drives.size())) {
        selected_ = -1;
        ClearDriveTexts();
        list1_->SetDrive(nullptr);
    } else {
        copy_ = drives[row];
        selected_ = row;
        if ((copy_.reply.info.flags & kDriveTemperatureRead) && Host().Settings().TemperatureUpdate != 0)
            poll_.start(kTemperatureTimerMs);
        // list1_ keeps a pointer into copy_, which lives as long as the page.
        list1_->SetDrive(&copy_.reply.info);
    }
    RefreshViews();
    update();
}

void CDrvInfoTabDlg::OnDrivesRefreshed() {
    // A newer read replaces the copy while the row still stands for the same
    // drive; when the drives changed, the list's refill re-selects.
    const DriveArray& drives = Host().Drives();
    // A stale selection or a different drive at the row leaves the copy alone.
    if (selected_ < 0 || selected_ >= static_cast<int>(drives.size())) return;
    if (!SameDriveIdentity(drives[selected_].reply.info, copy_.reply.info)) return;
    copy_ = drives[selected_];
    RefreshViews();
    update();
}

void CDrvInfoTabDlg::ClearDriveTexts() {
    for (QLabel* v : values_) v->clear();
    healthText_.clear();
    tempText_.clear();
    descText_.clear();
    // The gauges are reset too, so nothing from the previous drive is painted.
    health_ = {};
    tempGauge_ = {};
    speed_ = 0;
    DescribeGauges();
}

void CDrvInfoTabDlg::DescribeGauges() {
    // The health and temperature are painted: assistive technology hears
    // them as the page's description.
    QStringList said;
    if (!healthText_.isEmpty()) said << QStringLiteral("Status: ") + healthText_;
    // The temperature is said only in release 1, where its button shows.
    if (releaseType_ == 1 && !tempText_.isEmpty()) said << QStringLiteral("Temperature: ") + tempText_;
    setAccessibleDescription(said.join(QStringLiteral(", ")));
}

// Each refresher returns at once unless its view is current.
void CDrvInfoTabDlg::RefreshViews() {
    RefreshSummary();
    RefreshFeatures1();
    RefreshFeatures2();
}

void CDrvInfoTabDlg::RefreshSummary() {
    if (view_ != kViewSummary) return;
    detail_->hide();
    detail_->setEnabled(false);
    list1_->hide();
    list2_->hide();

    const _DRIVE_INFO& info = copy_.reply.info;
    const bool drive = HasDrive();
    // Cleared before filling, so a drive without a temperature reading shows no old value.
    ClearDriveTexts();
    if (drive) {
        if (info.flags & kDriveTemperatureRead) UpdateTemperature();
        UpdateHealth();
        // A served brand USB drive is known by its USB name, NVMe drives by their model.
        values_[0]->setText(info.flags & kDriveBrandUsbServed ? QString::fromStdString(FriendlyName(copy_))
                                                              : Latin(info.model, sizeof info.model));
        values_[1]->setText(Latin(info.serial, sizeof info.serial));
        values_[2]->setText(Latin(info.firmware, sizeof info.firmware));
        // The IDENTIFY words are read from the record's 512 bytes; a string id of 0 leaves the
        // value empty.
        const std::span<const uint8_t, 512> identify(info.identify);
        const uint32_t ata = AtaVersionStringId(IdentifyWord(identify, 80));
        const uint32_t sata = SataVersionStringId(IdentifyWord(identify, 222));
        values_[3]->setText(ata ? Host().Text(ata) : QString());
        values_[4]->setText(sata ? Host().Text(sata) : QString());
        speed_ = InterfaceSpeedCode(IdentifyWord(identify, 77));
    }
    smart_->show();
    // SMART is enabled only for a drive flagged kDriveFirmwareListed.
    smart_->setEnabled(drive && (info.flags & kDriveFirmwareListed));
    temperature_->setVisible(releaseType_ == 1);
    temperature_->setEnabled(releaseType_ == 1 && drive && (info.flags & kDriveTempLimitsRead));
    for (QLabel* l : labels_) l->show();
    for (QLabel* v : values_) v->show();
    speedValue_->hide();
    // The update button shows only when the element carries a non-zero firmwareUpdate.
    const bool offer = drive && copy_.firmwareUpdate != 0;
    update_->setVisible(offer);
    update_->setEnabled(offer);

    // For NVMe, the model and firmware rows stay; the serial, ATA, SATA version and speed rows are
    // hidden.
    if (drive && IsNvme()) {
        for (int i : {1, 3, 4, 5}) labels_[i]->hide();
        for (int i : {1, 3, 4}) values_[i]->hide();
    }
}

void CDrvInfoTabDlg::UpdateTemperature() {
    const _DRIVE_INFO& info = copy_.reply.info;
    tempGauge_ = MakeTemperatureGauge(info.maxOperatingTemp, info.overTempLimit, info.minOperatingTemp,
                                      info.underTempLimit, info.temperature);
    tempText_ = QString::fromStdString(
        desk::TemperatureText(info.temperature, IsFahrenheit(Host().Settings().Temperature)));
    DescribeGauges();
}

void CDrvInfoTabDlg::UpdateHealth() {
    const _DRIVE_INFO& info = copy_.reply.info;
    health_ = MakeHealthGauge(info.flags & kDriveHealthRead, info.flags & kDriveRotating, info.listIndex, info.health);
    // Without a reading, or when the gauge carries no texts, the texts stay as ClearDriveTexts
    // left them.
    if (health_.read && health_.texts) {
        healthText_ = Host().Text(HealthTextId(health_.band));
        descText_ = Host().Text(HealthDescriptionId(health_.band));
    }
    DescribeGauges();
}

void CDrvInfoTabDlg::RefreshFeatures1() {
    if (view_ != kViewFeatures1) return;
    // An NVMe drive or no drive gives all-zero masks; in list 1 every row is then unsupported and
    // grey.
    masks_ = HasDrive() && !IsNvme() ? ReadFeatureMasks(copy_.reply.info.identify) : FeatureMasks{};
    FillFeatureList(*list1_, kFeatureList1Rows, kFeatureList1NameId, kFeatureList1ExplanationId,
                    [this](int r) { return masks_.supported1 >> r & 1 ? QString() : std::optional<QString>{}; });
    ShowFeatureList(list1_, list2_);
}

void CDrvInfoTabDlg::RefreshFeatures2() {
    if (view_ != kViewFeatures2) return;
    masks_ = HasDrive() && !IsNvme() ? ReadFeatureMasks(copy_.reply.info.identify) : FeatureMasks{};
    FillFeatureList(*list2_, kFeatureList2Rows, kFeatureList2NameId, kFeatureList2ExplanationId,
                    [this](int r) -> std::optional<QString> {
                        // Only Enabled and Disabled give a text; any other status shows "---" in
                        // grey.
                        switch (StatusOf(masks_, r)) {
                            case FeatureStatus::Enabled: return Host().Text(kEnabledStringId);
                            case FeatureStatus::Disabled: return Host().Text(kDisabledStringId);
                            default: return std::nullopt;
                        }
                    });
    ShowFeatureList(list2_, list1_);
}

void CDrvInfoTabDlg::FillFeatureList(QTreeWidget& list, int rows, uint32_t nameId, uint32_t explanationId,
                                     const std::function<std::optional<QString>(int row)>& status) {
    // Only list2_ has three headers, so only it gets the status column.
    const bool withStatus = list.columnCount() > 2;
    const QColor grey(0x80, 0x80, 0x80);
    // Painting is off while the rows are rebuilt and back on after.
    list.setUpdatesEnabled(false);
    list.clear();
    for (int r = 0; r < rows; ++r) {
        const std::optional<QString> state = status(r);   // none: unsupported
        // Names and explanations are consecutive string ids: row r uses nameId + r and
        // explanationId + r.
        QStringList cells{Host().Text(nameId + r), Host().Text(explanationId + r)};
        if (withStatus) cells << state.value_or(QStringLiteral("---"));
        auto* item = new QTreeWidgetItem(&list, cells);
        if (!state)
            for (int c = 0; c < cells.size(); ++c) item->setForeground(c, grey);
    }
    list.setUpdatesEnabled(true);
}

void CDrvInfoTabDlg::ShowFeatureList(QTreeWidget* shown, QTreeWidget* other) {
    smart_->hide();
    temperature_->hide();
    for (QLabel* l : labels_) l->hide();
    for (QLabel* v : values_) v->hide();
    // Disabled, and hidden too: it would stand over the list.
    update_->setEnabled(false);
    update_->hide();
    // Detailed Information needs IDENTIFY data, so it is offered only for a non-NVMe drive.
    const bool detail = HasDrive() && !IsNvme();
    detail_->setVisible(detail);
    detail_->setEnabled(detail);
    other->hide();
    shown->show();
}

void CDrvInfoTabDlg::keyPressEvent(QKeyEvent* event) {
    // F1 opens help; every other key goes to the base page.
    if (event->key() == Qt::Key_F1) return OpenHelp(Host().Services(), this);
    DeskPage::keyPressEvent(event);
}

// The widths go into the settings record whenever the page is hidden: when
// the user leaves it and when the window closes. (The window's record is
// gone by the time the page is destroyed.)
void CDrvInfoTabDlg::hideEvent(QHideEvent* e) {
    StoreListWidths();
    DeskPage::hideEvent(e);
}

void CDrvInfoTabDlg::StoreListWidths() {
    AppSettings& s = Host().Settings();
    s.drvWidth[0] = list_->columnWidth(0);
    s.drvWidth[1] = list_->columnWidth(1);
}

bool CDrvInfoTabDlg::DriveFree() {
    // Blocks the dialog while destructive work runs, showing the busy text over the main window.
    if (!IsDestructiveWorkInProgress()) return true;
    Host().Services().messages.Show(Host().Window(), Host().Text(kStrDriveBusy), MessageIcon::Error);
    return false;
}

void CDrvInfoTabDlg::OpenSmart() {
    if (!HasDrive() || !DriveFree()) return;
    if (dialogs_.smartAndLogs) dialogs_.smartAndLogs(Host().Window(), copy_);
}

void CDrvInfoTabDlg::OpenIdentify() {
    if (!HasDrive() || !DriveFree()) return;
    if (dialogs_.identify) dialogs_.identify(Host().Window(), copy_);
}

void CDrvInfoTabDlg::OpenTemperatureLog() {
    if (!HasDrive() || !DriveFree()) return;
    // The summary is refreshed only when the user changed the unit, so the temperature text takes
    // the new one.
    if (dialogs_.temperatureLog && dialogs_.temperatureLog(Host().Window(), copy_)) {
        RefreshSummary();
        update();
    }
}

void CDrvInfoTabDlg::OpenFirmwareNotice() {
    // The notice is not gated on DriveFree, unlike the other openers.
    if (!HasDrive() || !dialogs_.firmwareNotice) return;
    const _DRIVE_INFO_EX element = copy_;   // the notice's own copy
    dialogs_.firmwareNotice(Host().Window(), element);
}

void CDrvInfoTabDlg::PollTemperature() {
    const auto selected = list_->selectedItems();
    const int row = selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.first());
    // A poll is ignored when the selection no longer matches selected_ or the copy has no
    // temperature reading.
    if (row < 0 || row != selected_ || !(copy_.reply.info.flags & kDriveTemperatureRead)) return;
    int temperature = 0;
    const int result = readTemperature(copy_.reply.info.diskNumber, &temperature);
    // Success is a multiple of 100, as in the log reads.
    if (result % 100 != 0) return;   // a failed poll keeps the last value
    // Only the page's copy takes the reading: writing the whole copy back
    // could overwrite a newer read of the array with older data.
    copy_.reply.info.temperature = temperature;
    // The text is rebuilt only while the summary, the one view that shows it, is current.
    if (view_ == kViewSummary) {
        UpdateTemperature();
        update();
    }
}

}  // namespace care::desk
