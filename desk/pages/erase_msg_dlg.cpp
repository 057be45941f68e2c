/*
 * Picks the confirmation texts for the given mode and hands them to the understand dialog: mode 0
 * keeps the built-in English unless string 241 is non-empty, and modes 1 and 2 take their pair
 * from the language strings.
 */
#include "desk/pages/erase_msg_dlg.h"

#include "desk/window/page_host.h"

namespace care::desk {

namespace {

// A language file may replace the first text of mode 0 with string 241.
constexpr uint32_t kBootMediaText = 241;
constexpr uint32_t kShowPageText = 254, kShowPageQuestion = 255, kStartText = 252, kStartQuestion = 253;

}  // namespace

CEraseMsgDlg::CEraseMsgDlg(PageHost& host, int mode, QWidget* parent) : CUnderstandDlg(host, parent) {
    QString main = QStringLiteral(
        "Do you want to create a USB bootable media for the Secure Erase and the Drive Backup utility?\n"
        "This process will delete all your data stored on the USB flash drive.\n"
        "Back up your necessary data before running this process.");
    QString question = QStringLiteral("Do you really want to create a bootable media?");
    // Modes 1 and 2 overwrite this below; any mode other than 1 or 2 gets the mode 0 texts.
    if (const QString localised = host.Text(kBootMediaText); !localised.isEmpty()) main = localised;
    if (mode == kEraseMsgShowPage) {
        main = host.Text(kShowPageText);
        question = host.Text(kShowPageQuestion);
    } else if (mode == kEraseMsgStartErase) {
        main = host.Text(kStartText);
        question = host.Text(kStartQuestion);
    }
    SetTexts(main, question);
}

}  // namespace care::desk
