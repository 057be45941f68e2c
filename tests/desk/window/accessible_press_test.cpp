// The press a screen reader makes on the window's and the pages' own
// buttons, over a real careagent serving the demo drives: the action returns
// at once, before the dialog, menu or question it opens is answered, and
// once that is closed the focus is back on the button pressed.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMenu>

#include <functional>
#include <string>
#include <vector>

#include "desk/accessible_walk.h"
#include "desk/every_page_fixture.h"
#include "desk/modal_answerer.h"
#include "desk/pages/erase_msg_dlg.h"
#include "desk/pages/optimize_dlg.h"
#include "desk/pages/secure_erase_usb_dlg.h"
#include "desk/views/drv_info_tab_dlg.h"

namespace care::desk {
namespace {

std::string NameOf(const QWidget* w) {
    if (!w) return "nothing";
    return std::string(w->metaObject()->className()) + " '" + w->accessibleName().toStdString() + "'";
}

class AccessiblePress : public test::EveryPageFixture {
protected:
    // The temperature log's button shows only in this edition.
    void BeforeTheServiceStarts() override { SetReleaseType(1); }

    void SetUp() override {
        test::EveryPageFixture::SetUp();
        // Secure Erase asks its real question.
        window->confirmSecureErase = [this] {
            CEraseMsgDlg confirm(*window, kEraseMsgShowPage, window.get());
            return confirm.exec();
        };
    }

    // Shows page `page` (the home page for 0), its first drive selected.
    void Open(int page) {
        const auto ask = window->confirmSecureErase;
        window->confirmSecureErase = [] { return IDOK; };
        if (window->CurrentPage() != kPageHome) window->Button(kPageTable[window->CurrentPage()].button)->click();
        if (page != kPageHome) window->Button(kPageTable[page].button)->click();
        window->confirmSecureErase = ask;
        ASSERT_EQ(window->CurrentPage(), page);
        SelectFirstRow(*window->Page(page));
    }

    // The window active, the keyboard's focus on a button no test presses.
    void FocusElsewhere() {
        window->activateWindow();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->isActiveWindow(); }));
        window->Button(kIdMinimise)->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(window->Button(kIdMinimise)->hasFocus());
    }

    CImageButton* OnPage(int page, int id) const {
        return window->Page(page)->findChild<CImageButton*>(QString::number(id));
    }
    CImageButton* OnInfoPage(int id) const {
        return static_cast<CDrvInfoTabDlg*>(window->Page(kPageDriveInfo))->Button(id);
    }
};

TEST_F(AccessiblePress, ReturnsBeforeWhatItOpensIsAnsweredAndTheFocusComesBackToTheButton) {
    QtMessageSeam boxes(QStringLiteral("caredesk"));
    // The Information menu's first entry opens the About box.
    const auto chooseAbout = [](QWidget& shown) {
        auto* menu = qobject_cast<QMenu*>(&shown);
        if (!menu) return test::ModalAnswerer::Dismiss(shown);
        QAction* about = menu->actions().first();
        menu->hide();
        about->trigger();
    };
    const struct {
        const char* name;
        int page;
        std::function<CImageButton*()> button;
        std::vector<std::string> opens;   // what shows, in order
        std::function<void(QWidget&)> answer = {};
        std::function<void(bool)> busy = {};   // set around the press
    } openers[] = {
        {"Secure Erase", kPageHome, [&] { return window->Button(kIdSecureErase); }, {"care::desk::CEraseMsgDlg"}},
        {"Information", kPageHome, [&] { return window->Button(kIdInfoMenu); },
         {"QMenu", "care::desk::CVerInfoDlg"}, chooseAbout},
        {"Help", kPageHome, [&] { return window->Button(kIdHelpMenu); }, {"QMenu"}},
        // Exit while a job runs says why it cannot, through the message seam.
        {"Exit", kPageHome, [&] { return window->Button(kIdExit); }, {"QMessageBox"}, {},
         [&](bool on) {
             window->EnableMainButtons(!on);
             seam.showThrough = on ? &boxes : nullptr;
         }},
        {"SMART", kPageDriveInfo, [&] { return OnInfoPage(kIdSmartButton); }, {"care::desk::CLogDlg"}},
        {"Temperature", kPageDriveInfo, [&] { return OnInfoPage(kIdTemperatureButton); },
         {"care::desk::CTempTransDlg"}},
        {"Log", kPageOptimize, [&] { return OnPage(kPageOptimize, kIdOptLog); }, {"care::desk::CResultDlg"}},
        {"Scheduler", kPageOptimize, [&] { return OnPage(kPageOptimize, kIdOptScheduler); },
         {"care::desk::CTaskDlg"}},
        {"Start", kPageSecureErase, [&] { return OnPage(kPageSecureErase, kIdErsStart); },
         {"care::desk::CEraseMsgDlg"}},
    };
    for (const auto& o : openers) {
        SCOPED_TRACE(o.name);
        ASSERT_NO_FATAL_FAILURE(Open(o.page));
        CImageButton* button = o.button();
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible() && button->isEnabled());
        ASSERT_NO_FATAL_FAILURE(FocusElsewhere());
        if (o.busy) o.busy(true);

        test::ModalAnswerer answerer;
        if (o.answer) answerer.answer = o.answer;
        test::Accessible(button)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        answerer.Note("returned");
        ASSERT_TRUE(test::ProcessEventsUntil([&] {
            return answerer.answered == static_cast<int>(o.opens.size()) && !QApplication::activeModalWidget() &&
                   !QApplication::activePopupWidget();
        }));
        std::vector<std::string> expected{"returned"};
        for (const std::string& shown : o.opens) {
            expected.push_back("shown " + shown);
            expected.push_back("answered " + shown);
        }
        EXPECT_EQ(answerer.log, expected);

        // The window manager makes the window active again: the focus is
        // where the user pressed.
        window->activateWindow();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->isActiveWindow(); }));
        EXPECT_EQ(NameOf(QApplication::focusWidget()), NameOf(button));
        if (o.busy) o.busy(false);
    }
}

}  // namespace
}  // namespace care::desk
