/*
 * Runs one download under a modal dialog. DoModal sets the texts for the mode and starts a worker
 * thread on RunDownloadJob. A one-second timer then reads progress and completion from the job
 * record both share. When the job has finished, OnDownloadDone joins the worker and ends with
 * IDOK, IDCANCEL or a failure message. Cancel and closing only set the job's cancel flag; the
 * dialog closes through OnDownloadDone.
 */
#include "desk/shell/update_dlg.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/app_settings.h"
#include "common/progress_percent.h"
#include "desk/shell/file_digest.h"
#include "desk/shell/open_help.h"

namespace care::desk {

namespace {

constexpr int kTimerPeriodMs = 1000;

enum StringId : uint32_t {
    kFailedToDownload = 434,
    kDownloadingApp = 3803,
    kDownloadingModule = 3854,
    kModuleForUsb = 3855,
    kModuleForIso = 3856,
    kKeptUnchecked = 3890,
};

// An unknown id gives an empty text.
QString Text(const StringTable& strings, uint32_t id, std::initializer_list<std::string_view> args = {}) {
    return QString::fromStdString(FormatText(strings.Get(id), args));
}

}  // namespace

CUpdateDlg::CUpdateDlg(DeskServices& services, QWidget* parent) : QDialog(parent), services_(services) {
    setWindowTitle(QStringLiteral("Downloading Corvane..."));
    auto* layout = new QVBoxLayout(this);
    // Kept for the program installer; the module modes replace it in OnInitDialog.
    text_ = new QLabel(
        QStringLiteral("Downloading the latest version.\nAfter downloaded, installer will run automatically."), this);
    text_->setObjectName(QStringLiteral("text"));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setAccessibleName(QStringLiteral("Download progress"));
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, this, &CUpdateDlg::reject);
    layout->addWidget(text_);
    layout->addWidget(progress_);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
}

CUpdateDlg::~CUpdateDlg() {
    // The worker is asked to stop before the join, so the join does not have to wait for a whole
    // download.
    job_->cancel = 1;
    if (worker_.joinable()) worker_.join();
}

void CUpdateDlg::SetSource(std::string url, std::filesystem::path target) {
    url_ = std::move(url);
    target_ = std::move(target);
}

int CUpdateDlg::DoModal() {
    // Worker and timer start before exec runs the event loop that serves the timer.
    OnInitDialog();
    return exec();
}

void CUpdateDlg::OnInitDialog() {
    const StringTable& s = services_.strings;
    if (mode_ == kProgramInstaller) {
        setWindowTitle(Text(s, kDownloadingApp, {GetAppIniString("AppName")}));
    } else {
        setWindowTitle(Text(s, kDownloadingModule));
        // Any mode other than the installer and the USB module shows the ISO text.
        text_->setText(Text(s, mode_ == kUsbModule ? kModuleForUsb : kModuleForIso));
    }
    progress_->setRange(0, 100);
    progress_->setValue(0);
    // The worker holds the job too, so the record outlives neither side.
    worker_ = std::thread([job = job_, url = url_, target = target_, &http = services_.http] {
        RunDownloadJob(*job, url, target, http);
    });
    timer_ = startTimer(kTimerPeriodMs);
}

void CUpdateDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_) return QDialog::timerEvent(event);
    if (job_->finished) {
        // The timer stops first so completion is handled only once. The queued call then runs
        // OnDownloadDone after this event returns.
        killTimer(timer_);
        timer_ = 0;
        QMetaObject::invokeMethod(this, &CUpdateDlg::OnDownloadDone, Qt::QueuedConnection);
        return;
    }
    const uint32_t total = job_->total;
    // A total of 0 (not known yet) shows 0% rather than calling CalcProgressPercent.
    progress_->setValue(total == 0 ? 0 : CalcProgressPercent(total, job_->received));
}

void CUpdateDlg::OnDownloadDone() {
    // The job may be marked finished while the thread is still returning.
    if (worker_.joinable()) worker_.join();
    const int32_t result = job_->result;
    if (result == kDownloadCancelled) return done(IDCANCEL);
    const QFileInfo file(QString::fromStdString(target_.string()));
    // A complete file of 29999 bytes still fails, as too small.
    if (result != kDownloadDone || !file.exists() || file.size() < kMinimumFileSize) return Fail();
    // Without a digest, the file stays where it is, the user is told its path, and the dialog ends
    // with IDCANCEL.
    if (digest_.empty()) {
        services_.messages.Show(this, Text(services_.strings, kKeptUnchecked, {target_.string()}),
                                MessageIcon::Information);
        return done(IDCANCEL);
    }
    if (!FileMatchesDigest(target_, digest_)) {
        std::error_code ec;
        // The error_code overload keeps a failed delete from throwing; the failure message follows
        // either way.
        std::filesystem::remove(target_, ec);
        return Fail();
    }
    done(IDOK);
}

void CUpdateDlg::Fail() {
    services_.messages.Show(this, Text(services_.strings, kFailedToDownload, {GetAppIniString("AppName")}),
                            MessageIcon::Error);
    done(IDCANCEL);
}

// The dialog stays open; once the worker ends with kDownloadCancelled, OnDownloadDone closes it
// with IDCANCEL.
void CUpdateDlg::reject() { job_->cancel = 1; }

void CUpdateDlg::closeEvent(QCloseEvent* event) {
    job_->cancel = 1;
    // Closing is refused until the worker has stopped.
    event->ignore();
}

void CUpdateDlg::keyPressEvent(QKeyEvent* event) {
    // F1 opens help and is not handed on to the dialog.
    if (event->key() == Qt::Key_F1) return OpenHelp(services_, this);
    QDialog::keyPressEvent(event);
}

}  // namespace care::desk
