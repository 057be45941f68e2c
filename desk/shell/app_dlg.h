// The update-available notice: tells the user a newer program version is
// published and offers to install it. "Update" downloads the installer
// into a private folder and, only when its SHA-256 matches the update list,
// hands it to the desktop to open; the notice ends with IDOK (and the
// program closes) only once that hand-off succeeded. "Detailed Information"
// hands the release-information address to the tray program, which opens it.
#pragma once

#include <QDialog>

#include <filesystem>
#include <functional>
#include <string>

#include "desk/shell/desk_services.h"

class QLabel;
class QPushButton;

namespace care::desk {

class CUpdateDlg;

class CAppDlg : public QDialog {
    Q_OBJECT

public:
    enum { IDD = 157, IDC_ICON = 1045, IDC_CURRENT = 1099, IDC_LATEST = 1100, IDC_MESSAGE = 1083, IDC_DETAIL = 1103 };

    explicit CAppDlg(DeskServices& services, QWidget* parent = nullptr);
    ~CAppDlg() override;

    // Set by the opener before DoModal.
    int currentMajor = 0, currentMinor = 0, latestMajor = 0, latestMinor = 0;
    std::string detailArgument;   // the release-information address
    std::string installerUrl;     // SetupURL of the update list
    std::string installerDigest;  // its SHA-256 from the list
    bool bootableMediaWording = false;

    // The tray program that opens addresses; beside the program by default.
    std::filesystem::path trayProgram;
    // Runs the download dialog; replaced in tests to answer without a window.
    std::function<int(CUpdateDlg&)> runDownload;

    int DoModal();
    // After IDOK: the downloaded, checked installer, handed to the desktop.
    const std::filesystem::path& Installer() const { return installer_; }

    QPushButton* UpdateButton() const { return update_; }

protected:
    // F1 opens the help, as everywhere in the program.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnInitDialog();
    void OnUpdate();
    void OnDetailInfo();
    void RemoveDownload();

    DeskServices& services_;
    std::filesystem::path folder_, installer_;
    QLabel* message_ = nullptr;
    QLabel* current_ = nullptr;
    QLabel* latest_ = nullptr;
    QPushButton* update_ = nullptr;
    QPushButton* detail_ = nullptr;
};

// The name the installer is saved under: the last segment of the address's
// path, decoded, with anything that could leave its folder made harmless;
// "installer" when that leaves no usable name.
std::string InstallerFileName(const std::string& url);

// "%s %d.%02d": the program's name and a version.
std::string VersionText(const std::string& appName, int major, int minor);

}  // namespace care::desk
