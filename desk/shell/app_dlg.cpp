#include "desk/shell/app_dlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "common/app_settings.h"
#include "desk/shell/open_help.h"
#include "desk/shell/update_dlg.h"

namespace care::desk {

namespace {

constexpr uint32_t kNewerVersion = 3800, kNewerForMedia = 3853, kInstallerKept = 3923;
constexpr const char* kFallbackInstallerName = "installer";
// The longest name a Linux file system takes, in bytes.
constexpr std::size_t kNameMax = 255;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Only an http(s) address with a host is handed on to be opened.
bool IsWebAddress(const std::string& text) {
    const QUrl url(Q(text), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

// A new folder only this user can enter, for the installer.
std::filesystem::path MakePrivateFolder() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::string pattern = ((ec ? std::filesystem::path("/tmp") : base) / "ssdcare-installer.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

}  // namespace

std::string InstallerFileName(const std::string& url) {
    const QString path = QUrl(Q(url)).path(QUrl::FullyEncoded);
    QString name = QUrl::fromPercentEncoding(path.mid(path.lastIndexOf('/') + 1).toUtf8());
    for (QChar& c : name)
        if (c == '/' || c == '\\' || c.category() == QChar::Other_Control) c = '_';
    const std::string out = name.toStdString();
    if (out.empty() || out == "." || out == ".." || out.size() > kNameMax) return kFallbackInstallerName;
    return out;
}

std::string VersionText(const std::string& appName, int major, int minor) {
    char version[32];
    std::snprintf(version, sizeof version, "%d.%02d", major, minor);
    return appName + " " + version;
}

CAppDlg::CAppDlg(DeskServices& services, QWidget* parent)
    : QDialog(parent), services_(services) {
    trayProgram = GetAppIniFilePath("TrayFileName");
    runDownload = [](CUpdateDlg& dlg) { return dlg.DoModal(); };
}

CAppDlg::~CAppDlg() = default;

int CAppDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CAppDlg::OnInitDialog() {
    const std::string appName = GetAppIniString("AppName");
    setWindowTitle(Q(appName));
    auto* icon = new QLabel(this);
    icon->setObjectName(QString::number(IDC_ICON));
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    message_ = new QLabel(this);
    message_->setObjectName(QString::number(IDC_MESSAGE));
    message_->setText(Q(FormatText(services_.strings.Get(bootableMediaWording ? kNewerForMedia : kNewerVersion),
                                   {appName})));
    current_ = new QLabel(Q(VersionText(appName, currentMajor, currentMinor)), this);
    current_->setObjectName(QString::number(IDC_CURRENT));
    latest_ = new QLabel(Q(VersionText(appName, latestMajor, latestMinor)), this);
    latest_->setObjectName(QString::number(IDC_LATEST));
    update_ = new QPushButton(tr("&Update"), this);
    update_->setObjectName("1");
    detail_ = new QPushButton(tr("Detailed &Information"), this);
    detail_->setObjectName(QString::number(IDC_DETAIL));
    auto* cancel = new QPushButton(tr("&Cancel"), this);
    cancel->setObjectName("2");

    auto* grid = new QGridLayout(this);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(message_, 0, 1, 1, 3);
    grid->addWidget(new QLabel(tr("Current version :"), this), 1, 1);
    grid->addWidget(current_, 1, 2, 1, 2);
    grid->addWidget(new QLabel(tr("Latest version :"), this), 2, 1);
    grid->addWidget(latest_, 2, 2, 1, 2);
    grid->addWidget(update_, 3, 1);
    grid->addWidget(detail_, 3, 2);
    grid->addWidget(cancel, 3, 3);

    // A new major version is offered through the release information only.
    update_->setEnabled(currentMajor >= latestMajor);
    connect(update_, &QPushButton::clicked, this, &CAppDlg::OnUpdate);
    connect(detail_, &QPushButton::clicked, this, &CAppDlg::OnDetailInfo);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CAppDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) return OpenHelp(services_, this);
    QDialog::keyPressEvent(event);
}

void CAppDlg::RemoveDownload() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    folder_.clear();
    installer_.clear();
}

void CAppDlg::OnUpdate() {
    RemoveDownload();
    folder_ = MakePrivateFolder();
    if (folder_.empty()) return;
    installer_ = folder_ / InstallerFileName(installerUrl);
    CUpdateDlg download(services_, this);
    download.SetSource(installerUrl, installer_);
    download.SetMode(CUpdateDlg::kProgramInstaller);
    download.SetExpectedDigest(installerDigest);
    if (runDownload(download) == IDOK) {
        const OpenResult opened = OpenWithDesktop(installer_.string(), OpenTarget::File);
        if (opened.Opened()) {
            done(IDOK);
            return;
        }
        // The program stays; the file stays where the user is told it is.
        const QString kept = Q(FormatText(services_.strings.Get(kInstallerKept), {folder_.string()}));
        services_.messages.Show(this, OpenFailureText(services_.strings, installer_.string(), opened) + "\n" + kept,
                                MessageIcon::Error);
        folder_.clear();
        installer_.clear();
        return;
    }
    // A file the list gave no digest for stays where the user was told it
    // is; anything else the failed download left goes.
    std::error_code ec;
    if (installerDigest.empty() && std::filesystem::exists(installer_, ec)) {
        folder_.clear();
        installer_.clear();
        return;
    }
    RemoveDownload();
}

// The tray program opens the address and ends with a failure status when
// the browser did not take it; a missing tray program or that failure is
// told with the address.
void CAppDlg::OnDetailInfo() {
    if (!IsWebAddress(detailArgument)) return;
    OpenAndTell(services_.strings, services_.messages, this,
                {{trayProgram.string(), detailArgument}, detailArgument, OpenTarget::Address});
}

}  // namespace care::desk
