// The home page: the product logo, a short description, the legal notice,
// the notify-me choice and, when the update list names a newer program,
// the update text and the button that opens the update notice. The update
// check runs off the UI thread when the page is made and again each time
// the notify-me box changes.
#pragma once

#include <QCheckBox>
#include <QColor>
#include <QLabel>

#include <functional>
#include <memory>
#include <string>

#include "desk/controls/image_button.h"
#include "desk/controls/skin_image.h"
#include "desk/window/desk_page.h"

class QThread;

namespace care::desk {

class CAppDlg;

// What one update check found.
struct AppUpdateCheck {
    int currentMajor = 0, currentMinor = 0;
    int latestMajor = 0, latestMinor = 0;
    bool available = false;
    std::string detailUrl, setupUrl, setupDigest;
};

class CDescDlg : public DeskPage {
    Q_OBJECT

public:
    enum { IDC_DESCRIPTION = 1083, IDC_NOTIFY = 1022, IDC_UPDATE_INFO = 1102, IDC_UPDATE_TEXT = 1103,
           IDC_COPYRIGHT = 1049 };

    // `updateUrl` is the update list's address ([App] UpdateURL).
    CDescDlg(PageHost& host, std::string updateUrl, QWidget* parent);
    ~CDescDlg() override;

    // Starts a check unless one runs; one started while another runs
    // follows it. UpdateChecked when it ends.
    void CheckForUpdate();
    const AppUpdateCheck& LastCheck() const { return check_; }

    // Runs the update notice; replaced in tests.
    std::function<int(CAppDlg&)> runNotice;

    // The home page lays out wider than the function pages: its texts keep
    // within the notify-me band's width.
    QRect TextColumn() const override;

signals:
    void UpdateChecked();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnUpdateInfo();
    void OnNotifyMeChanged();
    void OnCheckDone();

    std::string updateUrl_;
    SkinImage logo_, updateBackground_;
    QColor notifyBand_;
    QLabel* description_ = nullptr;
    QLabel* updateText_ = nullptr;
    QLabel* copyright_ = nullptr;
    QCheckBox* notify_ = nullptr;
    QLabel* notifyText_ = nullptr;   // the box's text, wrapped; a click on it clicks the box
    CImageButton* updateInfo_ = nullptr;
    AppUpdateCheck check_;
    std::shared_ptr<AppUpdateCheck> pending_;
    QThread* worker_ = nullptr;
    bool again_ = false;
};

}  // namespace care::desk
