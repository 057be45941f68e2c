/*
 * Shows the CD/DVD steps page: a column of texts and one button that makes sure the ISO image is
 * present, asks before going on, passes the image to SSDSVCSetLanguage and opens its folder. The
 * image comes through FetchBootImage with the page's source and dialog hooks. Opening the folder
 * goes through the openFolder member.
 */
#include "desk/pages/iso_file_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "desk/shell/open_help.h"
#include "desk/window/page_host.h"
#include "link/carelink.h"
#include "platform/settings/text.h"

namespace care::desk {

namespace {

constexpr uint32_t kOpenQuestion = 3460, kCannotOpenFolder = 435, kMediaLabel = 648;

// The texts top to bottom: the title, the note on authoring software, and
// five steps, each a bold heading over its text.
const FlowText kTexts[] = {
    {kIdIsoTitle, "Follow these steps to create CD/DVD bootable media for  data erasing and drive backup.", 44, 488,
     true, 0},
    {1130,
     "In addition to this utility, optical disc authoring software is necessary when creating CD/DVD bootable "
     "media. Unable to create CD/DVD bootable media if optical disc authoring software is not installed in your "
     "computer.",
     44, 488, false, 6},
    {1131, "Step 1.", 44, 180, true, 12},   // the steps stand apart from the note
    {1132, "Please start optical disc authoring software.", kStepX, kStepWidth, false, kHeadingGap},
    {1133, "Step 2.", 44, 180, true, kStepGap},
    {1134,
     "Press \"Open ISO File Folder\" then check stored location of the ISO file and then import ISO file to optical "
     "disc authoring software from stored location.",
     kStepX, kStepWidth, false, kHeadingGap},
    {1136, "Step 3.", 44, 180, true, kStepGap},
    {1137, "Write the ISO file to CD/DVD media using optical disc authoring software.", kStepX, kStepWidth, false,
     kHeadingGap},
    {1138, "Step 4.", 44, 180, true, kStepGap},
    {1139,
     "Restart your system from the created bootable media. Check your computer manual for instructions for booting "
     "from CD/DVD.",
     kStepX, kStepWidth, false, kHeadingGap},
    {1140, "Step 5.", 44, 180, true, kStepGap},
    {1141,
     "After restart, select a Secure Erase button (data erasing function) or a Supplementary Tools button (drive "
     "backup function), and execute processing.",
     kStepX, kStepWidth, false, kHeadingGap},
};
constexpr int kTextTop = 10;

// The button's right edge sits at x 532; its left edge follows from its width.
constexpr int kButtonRight = 532, kButtonY = 373, kButtonHeight = 26;

}  // namespace

CIsoFileDlg::CIsoFileDlg(PageHost& host, QWidget* parent, BootMediaSource source)
    : CToolPage(host, parent), source_(std::move(source)), open_(new QPushButton(this)) {
    // The default opens the folder with the desktop; openFolder is a member, so another handler
    // can be set after construction.
    openFolder = [](const QUrl& url) {
        return OpenWithDesktop(url.toLocalFile().toStdString(), OpenTarget::Folder).Opened();
    };
    AddTextsDown(kTexts, kTextTop);
    open_->setObjectName(QString::number(kIdIsoOpenFolder));
    open_->setText(QStringLiteral("&Open ISO File Folder."));
    open_->setFont(host.PageFont());
    // At least 140 pixels wide, wider when the caption needs it.
    const int width = std::max(open_->sizeHint().width(), 140);
    open_->setGeometry(kButtonRight - width, kButtonY, width, kButtonHeight);
    connect(open_, &QPushButton::clicked, this, &CIsoFileDlg::OnOpenIsoFolder);
}

void CIsoFileDlg::OnOpenIsoFolder() {
    MessageSeam& messages = Host().Services().messages;
    const std::u16string label = platform::Utf8ToUtf16(Host().Services().strings.Get(kMediaLabel));
    std::filesystem::path image;
    // Disabled while FetchBootImage runs its dialogs and nested event loops, so a second click
    // cannot start a second fetch.
    open_->setEnabled(false);
    const int ready = FetchBootImage(Host(), this, source_, BootImageKind::Iso, dialogs, image);
    open_->setEnabled(true);
    // Any result other than 1 means the user declined or was already told why.
    if (ready != 1) return;
    if (messages.Show(this, Host().Text(kOpenQuestion), MessageIcon::Question, MessageButtons::YesNo) != IDYES) return;
    std::error_code ec;
    if (std::filesystem::exists(image, ec)) {
        // The wait cursor covers the blocking call made on the UI thread; the 0 argument marks the
        // ISO image.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const std::u16string wide = platform::Utf8ToUtf16(image.string());
        SSDSVCSetLanguage(wide.c_str(), label.c_str(), 0);
        QApplication::restoreOverrideCursor();
    }
    // The folder is the image's parent, opened even when the image file does not exist.
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(image.parent_path().string()));
    // The user has to go there by hand: the message says where.
    if (!openFolder(folder))
        messages.Show(this, Host().Text(kCannotOpenFolder) + "\n" + folder.toLocalFile(), MessageIcon::Error);
}

}  // namespace care::desk
