// The About box: the program's name, copyright and version, and the button
// that writes the system-information report on a worker thread. While the
// report is written the box cannot be closed: Esc, Enter and the close box
// do nothing until the report thread has ended.
#pragma once

#include <QDialog>
#include <QIcon>

#include <filesystem>
#include <functional>

#include "desk/shell/desk_services.h"

class QLabel;
class QPushButton;
class QThread;

namespace care::desk {

class CVerInfoDlg : public QDialog {
    Q_OBJECT

public:
    enum { IDD = 138, IDC_NAME = 1048, IDC_COPYRIGHT = 1049, IDC_ICON = 1050, IDC_VERSION = 1088,
           IDC_EXPORT = 1133, IDC_CLOSE = 1 };

    CVerInfoDlg(DeskServices& services, const QIcon& appIcon, QWidget* parent = nullptr);
    ~CVerInfoDlg() override;

    // Writes the report to `path` on the worker thread; true when written.
    // It gets the version line as the box shows it.
    using ReportWriter = std::function<bool(const std::filesystem::path& path, const QString& versionLine)>;
    ReportWriter writeReport;

    bool Exporting() const { return exporting_; }
    QString VersionLine() const;

signals:
    // The report thread ended; `written` is its result.
    void ExportDone(bool written);

public slots:
    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnExportSystemInfo();
    void OnExportDone(bool written);
    void SetExporting(bool exporting);

    DeskServices& services_;
    QLabel* version_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* close_ = nullptr;
    QThread* worker_ = nullptr;
    bool exporting_ = false;
};

}  // namespace care::desk
