/*
 * Builds the About box's grid of labels and buttons and runs the report export. A click checks
 * that no destructive drive work may be running, asks for confirmation and a file name, then calls
 * writeReport on a QThread. The worker emits ExportDone, and OnExportDone delivers the result back
 * on the box's thread. SetExporting(true) disables both buttons and shows the wait cursor until
 * then, and closing is refused meanwhile.
 */
#include "desk/support/ver_info_dlg.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <memory>

#include "common/app_settings.h"
#include "common/object_names.h"
#include "common/program_version.h"
#include "desk/shell/save_filter.h"
#include "platform/objects/named_objects.h"

namespace care::desk {

namespace {

constexpr uint32_t kCaption = 570, kVersion = 800, kSaveQuestion = 3451, kDefaultName = 3461, kDriveUsed = 3804,
                   kNoRights = 236, kSaveFilter = 3500;

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

CVerInfoDlg::CVerInfoDlg(DeskServices& services, const QIcon& appIcon, QWidget* parent)
    : QDialog(parent), services_(services) {
    const std::string appName = GetAppIniString("AppName");
    setWindowTitle(Q(FormatText(services_.strings.Get(kCaption), {appName})));
    if (!appIcon.isNull()) setWindowIcon(appIcon);
    auto* icon = new QLabel(this);
    icon->setObjectName(QString::number(IDC_ICON));
    if (!appIcon.isNull()) icon->setPixmap(appIcon.pixmap(32, 32));
    auto* name = new QLabel(Q(appName), this);
    name->setObjectName(QString::number(IDC_NAME));
    auto* copyright = new QLabel(Q(GetAppIniString("Copyright")), this);
    copyright->setObjectName(QString::number(IDC_COPYRIGHT));
    version_ = new QLabel(Q(FormatText(services_.strings.Get(kVersion), {kFileVersion, GetAppIniString("Model")})),
                          this);
    version_->setObjectName(QString::number(IDC_VERSION));
    export_ = new QPushButton(tr("&Export System Information"), this);
    export_->setObjectName(QString::number(IDC_EXPORT));
    export_->setAutoDefault(false);
    close_ = new QPushButton(tr("&Close"), this);
    close_->setObjectName(QString::number(IDC_CLOSE));
    close_->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(name, 0, 1, 1, 2);
    grid->addWidget(version_, 1, 1, 1, 2);
    grid->addWidget(copyright, 2, 1, 1, 2);
    grid->addWidget(export_, 3, 1);
    grid->addWidget(close_, 3, 2);
    connect(export_, &QPushButton::clicked, this, &CVerInfoDlg::OnExportSystemInfo);
    connect(close_, &QPushButton::clicked, this, &CVerInfoDlg::accept);
    // Queued so that OnExportDone runs on the box's own thread rather than on the worker that
    // emits the signal; widgets and the cursor may only be touched there.
    connect(this, &CVerInfoDlg::ExportDone, this, &CVerInfoDlg::OnExportDone, Qt::QueuedConnection);
}

CVerInfoDlg::~CVerInfoDlg() {
    // Closing is refused while the report runs; a box destroyed anyway
    // waits for its thread, which uses the box's writer.
    if (worker_) worker_->wait();
}

QString CVerInfoDlg::VersionLine() const { return version_->text(); }

void CVerInfoDlg::OnExportSystemInfo() {
    if (exporting_) return;
    // A secure erase running anywhere (or no way to tell): the drives must
    // not be asked now.
    if (platform::NamedObjectMayExist(names::kDestructiveWorkMutex)) {
        services_.messages.Show(this, Q(services_.strings.Get(kDriveUsed)), MessageIcon::Error);
        return;
    }
    if (services_.messages.Show(this, Q(services_.strings.Get(kSaveQuestion)), MessageIcon::Question,
                                MessageButtons::YesNo) != IDYES)
        return;
    const QString chosen = services_.messages.SaveFileName(this, QString(), Q(services_.strings.Get(kDefaultName)),
                                                           QtFileFilter(Q(services_.strings.Get(kSaveFilter))));
    // Cancelling the file dialog, or a box given no writeReport, returns here before any state
    // changes.
    if (chosen.isEmpty() || !writeReport) return;
    const QString path = WithDefaultSuffix(chosen, QStringLiteral("txt"));
    SetExporting(true);
    // The path and the version line are captured by value, so the worker touches the box only to
    // emit ExportDone.
    const std::filesystem::path target = path.toStdString();
    const QString versionLine = VersionLine();
    worker_ = QThread::create([this, writer = writeReport, target, versionLine] {
        emit ExportDone(writer(target, versionLine));
    });
    // The QThread deletes itself after finishing; the box never deletes it and only clears
    // worker_.
    connect(worker_, &QThread::finished, worker_, &QObject::deleteLater);
    worker_->start();
}

void CVerInfoDlg::OnExportDone(bool written) {
    // ExportDone is the worker's last step, so this wait only lets the thread finish running
    // before the pointer is dropped.
    if (worker_) worker_->wait();
    worker_ = nullptr;
    SetExporting(false);
    // Any failed write is reported with the string for missing rights, whatever the cause.
    if (!written) services_.messages.Show(this, Q(services_.strings.Get(kNoRights)), MessageIcon::Error);
}

void CVerInfoDlg::SetExporting(bool exporting) {
    exporting_ = exporting;
    export_->setEnabled(!exporting);
    close_->setEnabled(!exporting);
    // Override cursors stack, so each true needs exactly one false. True comes only from the
    // export click and false only from OnExportDone.
    if (exporting) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else QGuiApplication::restoreOverrideCursor();
}

// While exporting_ is set, both accept and reject are refused. This covers the Close button and
// Esc.
void CVerInfoDlg::accept() {
    if (!exporting_) QDialog::accept();
}

void CVerInfoDlg::reject() {
    if (!exporting_) QDialog::reject();
}

void CVerInfoDlg::closeEvent(QCloseEvent* event) {
    if (exporting_) {
        // Ignoring the event keeps the window open when its close box is used during an export.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace care::desk
