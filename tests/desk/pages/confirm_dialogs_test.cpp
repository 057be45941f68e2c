// The confirmation dialogs that guard destructive work, and the
// Supplementary Tools page that switches between its three tools.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <memory>

#include "desk/controls/image_button.h"
#include "desk/pages/erase_menu_dlg.h"
#include "desk/pages/erase_msg_dlg.h"
#include "desk/pages/scripted_host.h"
#include "desk/pages/restore_msg_dlg.h"

namespace care::desk {
namespace {

// `host` refers into `scripted`, which is declared first, so it is constructed before the
// reference binds.
class ConfirmDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }
    test::ScriptedHost scripted;
    test::FakePageHost& host = scripted.host;
};

// Every confirmation dialog, each mode of the erase dialog.
std::vector<std::unique_ptr<CUnderstandDlg>> AllDialogs(PageHost& host) {
    std::vector<std::unique_ptr<CUnderstandDlg>> all;
    for (int mode : {kEraseMsgBootMedia, kEraseMsgShowPage, kEraseMsgStartErase})
        all.push_back(std::make_unique<CEraseMsgDlg>(host, mode));
    all.push_back(std::make_unique<CRestoreMsgDlg>(host));
    return all;
}

TEST_F(ConfirmDialogs, YesIsEnabledExactlyWhileTheBoxIsTicked) {
    for (auto& dlg : AllDialogs(host)) {
        SCOPED_TRACE(dlg->Question().toStdString());
        EXPECT_EQ(dlg->Check()->text(), "&I understand.");
        // Yes starts disabled because the box starts unticked.
        EXPECT_FALSE(dlg->Yes()->isEnabled());
        dlg->Check()->click();
        EXPECT_TRUE(dlg->Yes()->isEnabled());
        dlg->Check()->click();
        EXPECT_FALSE(dlg->Yes()->isEnabled()) << "unticking takes Yes back";
        // Ticked again before opening, so Yes is enabled for the click.
        dlg->Check()->click();
        int answer = -1;
        QObject::connect(dlg.get(), &QDialog::finished, [&](int r) { answer = r; });
        // open() returns at once, so the click below runs while the dialog shows and `finished`
        // reports IDOK.
        dlg->open();
        dlg->Yes()->click();
        EXPECT_EQ(answer, IDOK);
    }
}

// Keys as the user types them: each goes to the widget that has the focus.
void Type(QDialog& dlg, std::initializer_list<int> keys) {
    for (int key : keys) {
        QWidget* target = QApplication::focusWidget();
        // Keys fall back to the dialog when nothing inside it has the focus.
        if (!target || target->window() != &dlg) target = &dlg;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // sendEvent delivers at once, so a Tab has already moved the focus before the next key
        // picks its target.
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
    }
}

// Enter presses the focused button, as on the desktop the dialogs were
// designed for: Yes only when the user moved to it, No otherwise (No is the
// default). Escape answers No wherever the focus is.
TEST_F(ConfirmDialogs, EnterPressesTheFocusedButtonAndEscapeCancels) {
    // Seven key sequences, each run against all four dialogs.
    const struct {
        const char* what;
        std::initializer_list<int> keys;   // typed with the box focused and ticked
        int answer;
    } cases[] = {
        {"Enter on the box", {Qt::Key_Return}, IDCANCEL},
        {"keypad Enter on the box", {Qt::Key_Enter}, IDCANCEL},
        {"Tab to Yes, Enter", {Qt::Key_Tab, Qt::Key_Return}, IDOK},
        {"Tab to Yes, keypad Enter", {Qt::Key_Tab, Qt::Key_Enter}, IDOK},
        {"Tab to No, Enter", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, IDCANCEL},
        {"Tab to Yes, Escape", {Qt::Key_Tab, Qt::Key_Escape}, IDCANCEL},
        {"Tab to Yes and back to the box, Enter", {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Return}, IDCANCEL},
    };
    for (const auto& c : cases) {
        for (auto& dlg : AllDialogs(host)) {
            SCOPED_TRACE(std::string(c.what) + ": " + dlg->Question().toStdString());
            int answer = -1;
            QObject::connect(dlg.get(), &QDialog::finished, [&](int r) { answer = r; });
            dlg->open();
            // The box only becomes QApplication::focusWidget, which Type reads, once its dialog is
            // the active window.
            QApplication::setActiveWindow(dlg.get());
            dlg->Check()->setFocus(Qt::OtherFocusReason);
            // Ticking enables Yes, so the first Tab lands on Yes; the click leaves the focus on
            // the box.
            dlg->Check()->click();
            ASSERT_TRUE(dlg->Check()->hasFocus());
            Type(*dlg, c.keys);
            EXPECT_EQ(answer, c.answer);
        }
    }
    // With the box not ticked, Tab passes over the disabled Yes to No.
    for (auto& dlg : AllDialogs(host)) {
        int answer = -1;
        QObject::connect(dlg.get(), &QDialog::finished, [&](int r) { answer = r; });
        dlg->open();
        QApplication::setActiveWindow(dlg.get());
        dlg->Check()->setFocus(Qt::OtherFocusReason);
        Type(*dlg, {Qt::Key_Tab});
        EXPECT_EQ(QApplication::focusWidget(), dlg->No());
        Type(*dlg, {Qt::Key_Return});
        EXPECT_EQ(answer, IDCANCEL);
    }
}

TEST_F(ConfirmDialogs, TextsByMode) {
    struct Case {
        int mode;
        const char* start;      // of the main text
        const char* question;
    };
    const Case cases[] = {
        {kEraseMsgBootMedia, "Do you want to create a USB bootable media", "Do you really want to create a bootable media?"},
        {kEraseMsgShowPage, "Secure Erase will permanently delete all data", "Do you want to display the Secure Erase screen?"},
        {kEraseMsgStartErase, "After starting Secure Erase, the data", "Do you want to run the Secure Erase?"},
    };
    for (const Case& c : cases) {
        CEraseMsgDlg dlg(host, c.mode);
        EXPECT_TRUE(dlg.MainText().startsWith(QString::fromUtf8(c.start))) << dlg.MainText().toStdString();
        EXPECT_EQ(dlg.Question(), QString::fromUtf8(c.question));
    }
    // A language file's string 241 replaces the first text of mode 0 only.
    scripted.strings.Merge("241\tLocalised media text\n");
    EXPECT_EQ(CEraseMsgDlg(host, kEraseMsgBootMedia).MainText(), "Localised media text");
    EXPECT_TRUE(CEraseMsgDlg(host, kEraseMsgStartErase).MainText().startsWith("After starting"));
}

TEST_F(ConfirmDialogs, EnterAndEscapeOnAToolsPageLeaveTheWindowOpen) {
    QDialog window;
    // Parented to the window, which deletes it at the end of the test.
    auto* page = new CEraseMenuDlg(host, &window);
    int ended = 0;
    QObject::connect(&window, &QDialog::finished, [&] { ++ended; });
    window.open();
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // Each key goes to the USB tool's child; the window must not finish and must stay visible.
        QCoreApplication::sendEvent(page->Child(kToolUsb), &press);
    }
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(ConfirmDialogs, ToolsPageSwitchesBetweenItsChildren) {
    ToolPageMakers makers;
    // The ISO tool's maker is replaced with one that makes a named label, so the test can see the
    // maker was used.
    makers.iso = [](PageHost&, QWidget* parent) {
        auto* l = new QLabel(QStringLiteral("iso steps"), parent);
        l->setObjectName(QStringLiteral("iso"));
        return static_cast<QWidget*>(l);
    };
    CEraseMenuDlg page(host, nullptr, makers);
    page.show();
    EXPECT_EQ(page.CurrentPage(), kToolUsb) << "opens on the bootable USB creator";
    EXPECT_EQ(page.Child(kToolIso)->objectName(), "iso") << "a tool plugs in through its maker";
    // The child area starts 71 pixels below the tool buttons. For example, 30-pixel buttons give
    // top 101 and a child 578 × 409.
    const int top = page.Button(kIdToolsUsb)->height() + 71;
    EXPECT_EQ(page.Child(kToolIso)->geometry(), QRect(0, top, 578, 510 - top));
    // The ISO button sits directly to the right of the USB button.
    EXPECT_EQ(page.Button(kIdToolsIso)->x(), page.Button(kIdToolsUsb)->x() + page.Button(kIdToolsUsb)->width());

    // Indexed by tool number minus one; the loops take the tool numbers to be 1 to 3, in the order
    // of these ids.
    const int ids[] = {kIdToolsUsb, kIdToolsIso, kIdToolsRestore};
    // The ISO button is clicked twice in a row: clicking the current tool keeps it current.
    for (int n : {kToolRestore, kToolIso, kToolIso, kToolUsb}) {
        page.Button(ids[n - 1])->click();
        EXPECT_EQ(page.CurrentPage(), n);
        for (int k = 1; k <= 3; ++k) {
            // Only the current tool's button shows as current, and only its child is visible and
            // enabled; the other two are hidden and disabled.
            EXPECT_EQ(page.Button(ids[k - 1])->Current(), k == n) << n << "/" << k;
            EXPECT_EQ(page.Child(k)->isVisible(), k == n) << n << "/" << k;
            EXPECT_EQ(page.Child(k)->isEnabled(), k == n) << n << "/" << k;
        }
    }
}

}  // namespace
}  // namespace care::desk
