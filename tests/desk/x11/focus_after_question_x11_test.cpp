// A control that is disabled while its question is open (it disables
// itself and asks, or it is disabled once the user said yes and the
// refusal is told), pressed and the question answered from the keyboard
// at a real X server (Xvfb, keys through XTest) over the main window and a
// real careagent. The window manager gives the window the keyboard back as
// each question closes, before the code that asked goes on: Qt's own
// return of the focus then finds the control still disabled. Once the
// last question is answered the focus is on the control again, and a
// screen reader is told so.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>

#include <functional>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "desk/accessible_walk.h"
#include "desk/focus_announcements.h"
#include "desk/modal_answerer.h"
#include "desk/pages/erase_menu_dlg.h"
#include "desk/pages/iso_file_dlg.h"
#include "desk/pages/optimize_dlg.h"
#include "desk/x11/window_manager_stand_in.h"
#include "desk/x11/x11_questions_fixture.h"

namespace care::desk {
namespace {

using namespace test::keysyms;

using FocusAfterQuestionX11 = test::X11QuestionsFixture;

TEST_F(FocusAfterQuestionX11, AControlDisabledWhileItsQuestionIsOpenHasTheFocusBackAndIsAnnounced) {
    ASSERT_TRUE(test::ProcessEventsUntil([] { return QAccessible::isActive(); })) << "Qt tells a screen reader nothing";
    const struct {
        const char* name;
        std::function<QWidget*()> arrange;   // the control, enabled and shown
        std::vector<QString> asked;          // in order; all but the last answered yes
    } controls[] = {
        // It disables itself, then asks: its image is missing beside the
        // test program.
        {"Open ISO File Folder. of the bootable CD/DVD steps",
         [this]() -> QWidget* {
             ShowPage(kPageTools);
             auto* tools = static_cast<CEraseMenuDlg*>(window->Page(kPageTools));
             tools->SelectPage(kToolIso);
             Settle();
             return static_cast<CIsoFileDlg*>(tools->Child(kToolIso))->OpenButton();
         },
         {"You need to download the bootable module to create a bootable media.\n"
          "Do you really want to download the bootable module?"}},
        // Disabled once the user said yes; the service refuses.
        {"Analyze of the optimizer, refused",
         [this]() -> QWidget* {
             auto* page = ShowJobPage<COptimizeDlg>(kPageOptimize);
             page->trimStart = [](int, int) { return result::kJobRunning; };
             return page->Button(kIdOptAnalyze);
         },
         {"Do you want to analyze for the selected SSD?", "Optimization is already running, cannot start."}},
    };
    // Tab leaves OK where it is the only button.
    const struct {
        const char* name;
        std::vector<uint32_t> keys;
    } answers[] = {{"Escape", {kEscape}}, {"Tab to No, Enter", {kTab, kReturn}}};

    for (const auto& c : controls) {
        for (const auto& a : answers) {
            SCOPED_TRACE(std::string(c.name) + ", answered by " + a.name);
            QWidget* control = c.arrange();
            ASSERT_NE(control, nullptr);
            ASSERT_TRUE(control->isEnabled());
            ASSERT_TRUE(test::FocusThroughServer(*keys, *control)) << test::NameOf(QApplication::focusWidget());
            seam.Clear();
            test::WindowManagerStandIn windowManager(*keys);
            test::FocusAnnouncements announced;
            test::ModalAnswerer answerer;
            bool disabledWhileAsked = false;
            answerer.answer = [&](QWidget& box) {
                const bool last = answerer.answered == static_cast<int>(c.asked.size());
                if (last) disabledWhileAsked = !control->isEnabled();
                // Once the question has the keyboard, a fresh stroke of each
                // key answers it.
                EXPECT_TRUE(test::ProcessEventsUntil([&] { return box.isActiveWindow(); }));
                for (uint32_t key : last ? a.keys : std::vector<uint32_t>{kReturn}) {
                    keys->Press(Code(key));
                    keys->Release(Code(key));
                }
            };
            ASSERT_TRUE(test::XHeldKey(*keys, Code(kReturn), 0).Hold([] {}));
            const int asked = static_cast<int>(c.asked.size());
            ASSERT_TRUE(test::ProcessEventsUntil([&] {
                return answerer.answered == asked && !QApplication::activeModalWidget() &&
                       windowManager.returned == asked;
            }));
            Settle();
            ASSERT_EQ(seam.shown, c.asked);
            EXPECT_TRUE(disabledWhileAsked);
            ASSERT_TRUE(control->isEnabled());
            EXPECT_EQ(test::NameOf(QApplication::focusWidget()), test::NameOf(control));
            EXPECT_EQ(announced.Last(), test::NameOf(control));
        }
    }
}

}  // namespace
}  // namespace care::desk
