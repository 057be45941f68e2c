// The press a screen reader makes on the buttons of the window, its pages
// and its dialogs, the skinned ones and Qt's own, over a real careagent
// serving the demo drives: the action returns at once, before the dialog,
// menu or question it opens is answered, and once that is closed the focus
// is back on the button pressed. (What a screen reader reaches behind a
// modal dialog is tested through the accessibility bus, on X11.)
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QPushButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desk/accessible_walk.h"
#include "desk/every_page_fixture.h"
#include "desk/modal_answerer.h"
#include "desk/pages/erase_menu_dlg.h"
#include "desk/pages/erase_msg_dlg.h"
#include "desk/pages/iso_file_dlg.h"
#include "desk/pages/optimize_dlg.h"
#include "desk/pages/secure_erase_usb_dlg.h"
#include "desk/shell/http_test_server.h"
#include "desk/support/ver_info_dlg.h"
#include "desk/views/drv_info_tab_dlg.h"
#include "desk/views/identify_dlg.h"

namespace care::desk {
namespace {

// Serves every address the window fetches from a test server, by the last
// part of its path: the firmware update list comes from there.
class FromTestServer : public HttpClient {
public:
    explicit FromTestServer(const care::test::HttpTestServer& server) : server_(server) {}
    HttpError Get(std::string_view url, const HttpOptions& options, HttpReceiver& receiver) override {
        const std::string_view name = url.substr(url.rfind('/') + 1);
        return curl_.Get(server_.Url(name), options, receiver);
    }

private:
    const care::test::HttpTestServer& server_;
    CurlHttpClient curl_;
};

class AccessiblePress : public test::EveryPageFixture {
protected:
    AccessiblePress() {
        // The list offers newer firmware for the demo SSD, so its Update
        // Information button shows.
        server.Put("firmware.ini",
                   "[SSDCare Demo SATA SSD 256GB]\nLatestFW00=VD10R002\nTargetFW0000=VD10R001\n"
                   "URL00=http://example.test/fw\n");
        firmwareHttp = std::make_shared<FromTestServer>(server);
    }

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

    void TearDown() override {
        dialog.reset();
        test::EveryPageFixture::TearDown();
    }

    // The window of `button` active, the keyboard's focus on another button
    // of that window, one that no test presses.
    static void FocusElsewhere(QAbstractButton* button) {
        QWidget* top = button->window();
        top->activateWindow();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return top->isActiveWindow(); }));
        for (QWidget* w = button->nextInFocusChain(); w != button; w = w->nextInFocusChain()) {
            if (w->window() == top && qobject_cast<QAbstractButton*>(w) && w->isVisible() && w->isEnabled() &&
                (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        ASSERT_FALSE(button->hasFocus());
    }

    CImageButton* OnPage(int page, int id) const {
        return window->Page(page)->findChild<CImageButton*>(QString::number(id));
    }
    CDrvInfoTabDlg* InfoPage() const { return static_cast<CDrvInfoTabDlg*>(window->Page(kPageDriveInfo)); }

    // The button captioned `caption` of `shown`, shown over the window as
    // its opener shows it (its own loop aside) and kept until the next one.
    QAbstractButton* InDialog(std::unique_ptr<QDialog> shown, const char* caption) {
        dialog = std::move(shown);
        dialog->show();
        Settle();
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == QLatin1String(caption)) return b;
        return nullptr;
    }

    care::test::HttpTestServer server;
    std::unique_ptr<QDialog> dialog;
};

TEST_F(AccessiblePress, ReturnsBeforeWhatItOpensIsAnsweredAndTheFocusComesBackToTheButton) {
    QtMessageSeam boxes(QStringLiteral("caredesk"));
    const auto realBoxes = [&](bool on) { seam.showThrough = on ? &boxes : nullptr; };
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
        std::function<QAbstractButton*()> button;   // shows it where a user meets it
        std::vector<std::string> opens;              // what shows, in order
        std::function<void(QWidget&)> answer = {};
        std::function<void(bool)> around = {};       // set around the press
    } openers[] = {
        // The window's and the pages' skinned buttons.
        {"Secure Erase", kPageHome, [&] { return window->Button(kIdSecureErase); }, {"care::desk::CEraseMsgDlg"}},
        {"Information", kPageHome, [&] { return window->Button(kIdInfoMenu); },
         {"QMenu", "care::desk::CVerInfoDlg"}, chooseAbout},
        {"Help", kPageHome, [&] { return window->Button(kIdHelpMenu); }, {"QMenu"}},
        // Exit while a job runs says why it cannot, through the message seam.
        {"Exit", kPageHome, [&] { return window->Button(kIdExit); }, {"QMessageBox"}, {},
         [&](bool on) {
             window->EnableMainButtons(!on);
             realBoxes(on);
         }},
        {"SMART", kPageDriveInfo, [&] { return InfoPage()->Button(kIdSmartButton); }, {"care::desk::CLogDlg"}},
        {"Temperature", kPageDriveInfo, [&] { return InfoPage()->Button(kIdTemperatureButton); },
         {"care::desk::CTempTransDlg"}},
        {"Log", kPageOptimize, [&] { return OnPage(kPageOptimize, kIdOptLog); }, {"care::desk::CResultDlg"}},
        {"Scheduler", kPageOptimize, [&] { return OnPage(kPageOptimize, kIdOptScheduler); },
         {"care::desk::CTaskDlg"}},
        {"Start", kPageSecureErase, [&] { return OnPage(kPageSecureErase, kIdErsStart); },
         {"care::desk::CEraseMsgDlg"}},
        // It disables itself while it asks (its image is missing beside the
        // test program): the focus comes back once it is enabled again.
        {"Open ISO File Folder.", kPageTools,
         [&]() -> QAbstractButton* {
             auto* tools = static_cast<CEraseMenuDlg*>(window->Page(kPageTools));
             tools->SelectPage(kToolIso);
             Settle();
             return static_cast<CIsoFileDlg*>(tools->Child(kToolIso))->OpenButton();
         },
         {"QMessageBox"}, {}, realBoxes},
        // Qt's push buttons, on a page and in dialogs.
        {"Update Information", kPageDriveInfo,
         [&]() -> QAbstractButton* {
             InfoPage()->Button(kIdSummaryView)->click();
             // The offer shows once the list is fetched.
             if (!test::ProcessEventsUntil([&] { return InfoPage()->UpdateInfoButton()->isVisible(); })) return nullptr;
             return InfoPage()->UpdateInfoButton();
         },
         {"care::desk::CFwDlg"}},
        {"Detailed Information", kPageDriveInfo,
         [&] {
             InfoPage()->Button(kIdFeatures1View)->click();
             return InfoPage()->DetailedInfoButton();
         },
         {"care::desk::CIdentifyDlg"}},
        {"Export of the drive's IDENTIFY data", kPageHome,
         [&] { return InDialog(std::make_unique<CIdentifyDlg>(*window, 0, window.get()), "&Export"); },
         {"QFileDialog"}, {}, realBoxes},
        {"Export System Information", kPageHome,
         [&] {
             return InDialog(std::make_unique<CVerInfoDlg>(services, QIcon(), window.get()),
                             "&Export System Information");
         },
         {"QMessageBox"}, {}, realBoxes},
    };
    for (const auto& o : openers) {
        SCOPED_TRACE(o.name);
        ASSERT_NO_FATAL_FAILURE(ShowPage(o.page));
        QAbstractButton* button = o.button();
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible() && button->isEnabled());
        ASSERT_NO_FATAL_FAILURE(FocusElsewhere(button));
        if (o.around) o.around(true);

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

        // The window manager makes the button's window active again: the
        // focus is where the user pressed.
        button->window()->activateWindow();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return button->window()->isActiveWindow(); }));
        EXPECT_EQ(test::NameOf(QApplication::focusWidget()), test::NameOf(button));
        if (o.around) o.around(false);
        dialog.reset();
    }
}

}  // namespace
}  // namespace care::desk
