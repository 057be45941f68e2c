/*
 * Lays out the home page at fixed positions and runs the update check on a worker thread, one at a
 * time. When the thread finishes, OnCheckDone copies the shared result into check_, shows or hides
 * the update text and button, and repaints. If another check was asked for meanwhile, it starts
 * that one. The notify box stores its state in the host's settings and starts a check; the update
 * button hands check_ to an update notice.
 */
#include "desk/views/desc_dlg.h"

#include <QEvent>
#include <QPainter>
#include <QThread>

#include "common/app_settings.h"
#include "common/program_version.h"
#include "common/update_list.h"
#include "desk/controls/skin_image.h"
#include "desk/shell/app_dlg.h"
#include "desk/window/page_host.h"
#include "desk/window/page_table.h"

namespace care::desk {

namespace {

constexpr uint32_t kUpdateText = 3801, kNotifyText = 3802;
constexpr char kDescription[] =
    "%s enables optimizing of the supported Zelmark Storage.\nSelect a button on the left-hand to start.";
constexpr int kUpdateBackgroundX = 25, kUpdateBackgroundY = 356;
// The notify-me box's rectangle, filled with the update colour under it.
constexpr QRect kNotifyBand(25, 440, 550, 50);

// The whole check, on a worker thread: the list fetched, read against the
// running program's version, and removed again.
AppUpdateCheck RunCheck(const std::string& url, HttpClient& http) {
    // If the download fails, the result carries only the running program's version.
    AppUpdateCheck c;
    c.currentMajor = kFileVersionMajor;
    c.currentMinor = kFileVersionMinor;
    _UPDATE_LIST list;
    if (DownloadUpdateList(url, list, http)) {
        c.available = CheckAppUpdate(c.latestMajor, list.file, c.currentMajor, c.currentMinor, c.latestMinor,
                                     &c.detailUrl, &c.setupUrl) == 1;
        c.setupDigest = GetSetupDigest(list.file);
    }
    CleanupDownload(list);
    return c;
}

}  // namespace

CDescDlg::CDescDlg(PageHost& host, std::string updateUrl, QWidget* parent)
    : DeskPage(host, parent), updateUrl_(std::move(updateUrl)) {
    setAccessibleName(QStringLiteral("Home"));
    runNotice = [](CAppDlg& dlg) { return dlg.DoModal(); };
    const std::string appName = GetAppIniString("AppName");
    QFont font = Host().PageFont();

    description_ = new QLabel(QString::fromStdString(FormatText(kDescription, {appName})), this);
    description_->setObjectName(QString::number(IDC_DESCRIPTION));
    font.setPixelSize(13);
    description_->setFont(font);
    description_->setWordWrap(true);
    description_->setGeometry(25, 60, 530, 60);

    updateText_ = new QLabel(QString::fromStdString(FormatText(Host().Services().strings.Get(kUpdateText), {appName})),
                             this);
    updateText_->setObjectName(QString::number(IDC_UPDATE_TEXT));
    updateText_->setGeometry(80, 371, 470, 20);

    updateInfo_ = new CImageButton(this);
    updateInfo_->setObjectName(QString::number(IDC_UPDATE_INFO));
    updateInfo_->setText(QStringLiteral("Update Information"));
    updateInfo_->setAccessibleName(QStringLiteral("Update Information"));
    updateInfo_->SetVertical(true);
    if (!updateInfo_->LoadImages(SkinPath("ImgUpdateInfoBtnFileName"), 0, 0)) updateInfo_->resize(220, 30);
    updateInfo_->move(155, 396);   // in its frame's size
    connect(updateInfo_, &QAbstractButton::clicked, this, &CDescDlg::OnUpdateInfo);

    // The box's text needs two lines, which a check box cannot wrap: the
    // text stands beside it and a click on it clicks the box. Both stand on
    // the box's band of the update colour, which the page paints as its own
    // background there (see paintEvent).
    const QString notifyText = QString::fromStdString(FormatText(Host().Services().strings.Get(kNotifyText), {appName}));
    QFont notifyFont = font;
    // The language tag JPN selects a 12-pixel font for the two-line notify text; every other
    // language gets 13.
    notifyFont.setPixelSize(Host().Services().strings.Get(kLanguageTagId) == "JPN" ? 12 : 13);
    notify_ = new QCheckBox(this);
    notify_->setObjectName(QString::number(IDC_NOTIFY));
    // Ampersands are removed for the accessible name and the label text, and the label shows plain
    // text.
    notify_->setAccessibleName(QString(notifyText).remove(QLatin1Char('&')));
    notify_->setGeometry(29, 444, 20, 20);
    notify_->setChecked(Host().Settings().FWUpdate != 0);
    notifyText_ = new QLabel(notifyText, this);
    notifyText_->setTextFormat(Qt::PlainText);
    notifyText_->setText(QString(notifyText).remove(QLatin1Char('&')));
    notifyText_->setFont(notifyFont);
    notifyText_->setWordWrap(true);
    notifyText_->setGeometry(51, 444, 520, 42);
    notifyText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The filter turns a mouse release on the label into a click on the box, as eventFilter shows.
    notifyText_->installEventFilter(this);
    // The choice follows the box's state however it changed (a click, Space,
    // an assistive technology's toggle).
    connect(notify_, &QAbstractButton::toggled, this, &CDescDlg::OnNotifyMeChanged);

    copyright_ = new QLabel(QString::fromStdString(GetAppIniString("Copyright")), this);
    copyright_->setObjectName(QString::number(IDC_COPYRIGHT));
    font.setPixelSize(12);
    copyright_->setFont(font);
    copyright_->adjustSize();
    copyright_->move(569 - copyright_->width(), 492);

    LoadSkinImage(SkinPath("ImgLogoFileName"), logo_);
    LoadSkinImage(SkinPath("ImgUpdateBkFileName"), updateBackground_);
    notifyBand_ = IniColour("UpdateBkCol");
    updateInfo_->setVisible(false);
    updateInfo_->setEnabled(false);
    updateText_->setVisible(false);
    CheckForUpdate();
}

CDescDlg::~CDescDlg() {
    // The worker uses the program's HTTP client and ends by its time-outs.
    if (worker_) {
        // Disconnected first so the finished signal no longer reaches OnCheckDone while the page
        // is being destroyed.
        worker_->disconnect(this);
        worker_->wait();
    }
}

void CDescDlg::CheckForUpdate() {
    if (worker_) {
        // A request during a running check is remembered once. Several requests still give just
        // one further check, started from OnCheckDone.
        again_ = true;
        return;
    }
    // Each check gets a fresh result object, shared with the worker's lambda, so each worker
    // writes only into its own.
    pending_ = std::make_shared<AppUpdateCheck>();
    auto result = pending_;
    HttpClient& http = Host().Services().http;
    // The URL is copied, but the HTTP client is held by reference, which is why the destructor
    // waits for the thread.
    worker_ = QThread::create([result, url = updateUrl_, &http] { *result = RunCheck(url, http); });
    // finished is emitted from the worker thread, so OnCheckDone runs through a queued connection
    // on the page's thread.
    connect(worker_, &QThread::finished, this, &CDescDlg::OnCheckDone);
    connect(worker_, &QThread::finished, worker_, &QObject::deleteLater);
    worker_->start();
}

void CDescDlg::OnCheckDone() {
    worker_ = nullptr;
    // The worker has already finished, so reading pending_ here does not race with it.
    check_ = *pending_;
    updateInfo_->setEnabled(check_.available);
    updateInfo_->setVisible(check_.available);
    updateText_->setVisible(check_.available);
    update();
    emit UpdateChecked();
    // A check requested while this one ran starts now, using the setting as it currently stands.
    if (again_) {
        again_ = false;
        CheckForUpdate();
    }
}

// The band's horizontal extent over the page's full height. For example, x runs from 25 to 574,
// which is 25 plus width 550 minus 1.
QRect CDescDlg::TextColumn() const { return QRect(kNotifyBand.left(), 0, kNotifyBand.width(), height()); }

void CDescDlg::paintEvent(QPaintEvent* e) {
    DeskPage::paintEvent(e);
    QPainter p(this);
    if (!logo_.Empty()) p.drawImage(QPoint(0, 0), logo_.image);
    // The update background is drawn only while an update is available. The notify band is always
    // filled, beneath the check box and label, which are child widgets painted afterwards.
    if (check_.available && !updateBackground_.Empty())
        p.drawImage(QPoint(kUpdateBackgroundX, kUpdateBackgroundY), updateBackground_.image);
    p.fillRect(kNotifyBand, notifyBand_);
}

bool CDescDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == notifyText_ && event->type() == QEvent::MouseButtonRelease) {
        // click() toggles the box and emits toggled, so the choice is stored just as a direct
        // click would store it.
        notify_->click();
        return true;
    }
    return DeskPage::eventFilter(watched, event);
}

void CDescDlg::OnUpdateInfo() {
    CAppDlg notice(Host().Services(), Host().Window());
    notice.currentMajor = check_.currentMajor;
    notice.currentMinor = check_.currentMinor;
    notice.latestMajor = check_.latestMajor;
    notice.latestMinor = check_.latestMinor;
    notice.detailArgument = check_.detailUrl;
    notice.installerUrl = check_.setupUrl;
    notice.installerDigest = check_.setupDigest;
    // The program quits to install only when the notice returns IDOK and names an installer.
    if (runNotice(notice) == IDOK && !notice.Installer().empty())
        Host().QuitAndInstall(QString::fromStdString(notice.Installer().string()));
}

void CDescDlg::OnNotifyMeChanged() {
    Host().Settings().FWUpdate = notify_->isChecked() ? 1 : 0;
    CheckForUpdate();
}

}  // namespace care::desk
