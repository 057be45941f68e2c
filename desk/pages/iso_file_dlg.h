// The bootable CD/DVD steps page (second tool of the Supplementary Tools
// page): five steps for burning the suite's ISO image with the user's own
// disc-authoring program, and one button that makes sure the image is
// there (fetching it when needed), has the service stamp it and opens its
// folder in the file manager.
#pragma once

#include <QUrl>

#include <functional>

#include "desk/pages/boot_media.h"
#include "desk/pages/tool_page.h"

class QPushButton;

namespace care::desk {

enum IsoPageControlId { kIdIsoTitle = 1083, kIdIsoOpenFolder = 1135 };

class CIsoFileDlg : public CToolPage {
    Q_OBJECT

public:
    CIsoFileDlg(PageHost& host, QWidget* parent, BootMediaSource source = BootMediaSource::FromSettings());

    void OnOpenIsoFolder();

    BootImageDialogs dialogs;
    // Opens a folder in the file manager (the desktop's opener, waited for);
    // false when it could not.
    std::function<bool(const QUrl&)> openFolder;

    QPushButton* OpenButton() const { return open_; }

private:
    BootMediaSource source_;
    QPushButton* open_;
};

}  // namespace care::desk
