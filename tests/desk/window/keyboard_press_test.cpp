// The window's skinned buttons under the keyboard, over a real careagent
// serving the demo drives: Enter and the keypad's Enter press the focused
// button as Space does, whether it opens a page, chooses a sub-page or
// starts a page's work, and Escape on a function button still ends the
// program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <functional>
#include <string>

#include "desk/every_page_fixture.h"
#include "desk/modal_answerer.h"
#include "desk/pages/erase_menu_dlg.h"
#include "desk/pages/secure_erase_usb_dlg.h"
#include "desk/views/drv_info_tab_dlg.h"

namespace care::desk {
namespace {

// A stroke of `key` on the widget with the keyboard's focus, as the window
// system delivers it: pressed, then released.
void Stroke(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    if (QApplication::focusWidget()) QApplication::sendEvent(QApplication::focusWidget(), &release);
}

class KeyboardPress : public test::EveryPageFixture {
protected:
    // The keyboard's focus on `button`, its window active again (as the
    // window manager makes it once a dialog over it closed).
    void Focus(QAbstractButton* button) {
        window->activateWindow();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->isActiveWindow(); }));
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
    }

    CDrvInfoTabDlg* InfoPage() const { return static_cast<CDrvInfoTabDlg*>(window->Page(kPageDriveInfo)); }
    CEraseMenuDlg* ToolsPage() const { return static_cast<CEraseMenuDlg*>(window->Page(kPageTools)); }
};

TEST_F(KeyboardPress, EnterAndTheKeypadsEnterPressTheFocusedButtonAsSpaceDoes) {
    test::ModalAnswerer answerer;
    const auto opened = [&](const std::string& shown) {
        return std::find(answerer.log.begin(), answerer.log.end(), "shown " + shown) != answerer.log.end();
    };
    const struct {
        const char* name;
        std::function<QAbstractButton*()> arrange;   // the state before the press; the button
        std::function<bool()> changed;               // what a click changes
    } buttons[] = {
        {"function button",
         [&] {
             ShowPage(kPageHome);
             return window->Button(kIdOptimize);
         },
         [&] { return window->CurrentPage() == kPageOptimize; }},
        {"view button of Drive Information",
         [&] {
             ShowPage(kPageDriveInfo);
             InfoPage()->SelectView(kViewSummary);
             return InfoPage()->Button(kIdFeatures1View);
         },
         [&] { return InfoPage()->View() == kViewFeatures1; }},
        {"tool button of Supplementary Tools",
         [&] {
             ShowPage(kPageTools);
             ToolsPage()->SelectPage(kToolUsb);
             return ToolsPage()->Button(kIdToolsRestore);
         },
         [&] { return ToolsPage()->CurrentPage() == kToolRestore; }},
        {"Start of Secure Erase",
         [&] {
             ShowPage(kPageSecureErase);
             answerer.log.clear();
             return window->Page(kPageSecureErase)->findChild<CImageButton*>(QString::number(kIdErsStart));
         },
         // Its question about erasing the drive, answered no.
         [&] { return opened("care::desk::CEraseMsgDlg"); }},
    };
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Space", Qt::Key_Space, Qt::NoModifier},
                {"Enter", Qt::Key_Return, Qt::NoModifier},
                {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};
    for (const auto& b : buttons) {
        for (const auto& k : keys) {
            SCOPED_TRACE(std::string(k.name) + " on the " + b.name);
            QAbstractButton* button = b.arrange();
            ASSERT_NE(button, nullptr);
            ASSERT_FALSE(b.changed());
            ASSERT_NO_FATAL_FAILURE(Focus(button));
            Stroke(k.key, k.modifiers);
            // A stroke is handled as it comes (the click on its release), a
            // question it asks answered inside.
            EXPECT_TRUE(b.changed());
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        }
    }
}

TEST_F(KeyboardPress, EscapeOnAFunctionButtonStillEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(Focus(window->Button(kIdScan)));
    Stroke(Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), IDOK);
}

}  // namespace
}  // namespace care::desk
