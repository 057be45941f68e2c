// The download dialog: a progress bar, refreshed once a second, over a
// download on a worker thread, and Cancel. Ends with IDOK when a complete
// file of at least 30000 bytes that matches the digest from the update list
// arrived; IDCANCEL otherwise.
#pragma once

#include <QDialog>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "desk/shell/desk_services.h"
#include "desk/shell/download_job.h"

class QLabel;
class QProgressBar;

namespace care::desk {

class CUpdateDlg : public QDialog {
    Q_OBJECT

public:
    enum { IDD = 171, IDC_STATIC_TEXT = 1039, IDC_PROGRESS = 1012 };
    enum Mode { kProgramInstaller = 0, kUsbModule = 1, kIsoModule = 2 };
    // Smallest file taken as a real download rather than an error page.
    static constexpr qint64 kMinimumFileSize = 30000;

    explicit CUpdateDlg(DeskServices& services, QWidget* parent = nullptr);
    ~CUpdateDlg() override;

    void SetSource(std::string url, std::filesystem::path target);
    void SetMode(int mode) { mode_ = mode; }
    // SHA-256 (hex) the update list gives for the file; without one the file
    // is kept but not handed on, and the user is told where it is.
    void SetExpectedDigest(std::string digest) { digest_ = std::move(digest); }

    // Runs the dialog and the download; IDOK or IDCANCEL.
    int DoModal();

    const _DOWNLOAD_JOB& Job() const { return *job_; }

public slots:
    // Cancel and closing only ask the worker to stop; the dialog closes once
    // it has.
    void reject() override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnInitDialog();
    void OnDownloadDone();
    void Fail();

    DeskServices& services_;
    std::string url_;
    std::filesystem::path target_;
    int mode_ = kProgramInstaller;
    std::string digest_;
    std::shared_ptr<_DOWNLOAD_JOB> job_ = std::make_shared<_DOWNLOAD_JOB>();
    std::thread worker_;
    int timer_ = 0;
    QLabel* text_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

}  // namespace care::desk
