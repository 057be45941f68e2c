// The main window as assistive technology and the keyboard see it: pages
// named, the function button of the page shown checked, the caption buttons
// described and reached with Tab, the window named also when minimised, and
// a focus frame where the keyboard is.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>

#include <memory>
#include <set>
#include <string>

#include "common/app_settings.h"
#include "desk/app/window_parts.h"
#include "desk/desk_test_app.h"
#include "desk/net/curl_http_client.h"
#include "desk/window/ssd_dlg.h"
#include "support/care_root.h"

namespace care::desk {
namespace {

// No drives: the window needs none here.
class NoDrives : public DriveSource {
public:
    int GetDriveInfo(int, void*) override { return 5; }
    int GetSmart(int, void*, uint32_t, uint8_t) override { return 5; }
};

QAccessibleInterface* Accessible(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }

class WindowAccessibility : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    void SetUp() override {
        window = std::make_unique<CSSDDlg>(services, source, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
        window->IgnoreKernelDeviceEvents();
    }

    // The function buttons whose accessible state says checked.
    std::set<int> Checked() {
        std::set<int> ids;
        for (int page = kPageDriveInfo; page < kPageCount; ++page) {
            QAccessibleInterface* a = Accessible(window->Button(kPageTable[page].button));
            if (a && a->state().checked) ids.insert(kPageTable[page].button);
        }
        return ids;
    }

    care::test::CareRoot root;
    StringTable strings = test::BuiltInStrings();
    test::RecordingSeam seam;
    CurlHttpClient http;
    DeskServices services{strings, seam, http};
    NoDrives source;
    std::unique_ptr<CSSDDlg> window;
};

TEST_F(WindowAccessibility, EachPageIsNamedAndTheButtonOfThePageShownIsChecked) {
    for (const PageEntry& page : kPageTable) {
        SCOPED_TRACE(page.className);
        QAccessibleInterface* a = Accessible(window->Page(page.index));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name).toStdString(), page.title);
    }
    EXPECT_TRUE(Checked().empty());   // the home page has no button

    window->Button(kIdScan)->click();
    EXPECT_EQ(Checked(), std::set<int>{kIdScan});
    window->Button(kIdDriveInfo)->click();
    EXPECT_EQ(Checked(), std::set<int>{kIdDriveInfo});
    QAccessibleInterface* info = Accessible(window->Button(kIdDriveInfo));
    EXPECT_TRUE(info->state().checkable);
    EXPECT_EQ(info->text(QAccessible::Name).toStdString(), "Drive Information");

    // Presses that change nothing leave the check where the page is.
    window->EnableMainButtons(false);
    window->Button(kIdDriveInfo)->click();
    EXPECT_EQ(Checked(), std::set<int>{kIdDriveInfo});
    window->EnableMainButtons(true);
    window->confirmSecureErase = [] { return IDCANCEL; };
    window->Button(kIdSecureErase)->click();
    EXPECT_EQ(Checked(), std::set<int>{kIdDriveInfo});

    // A second press returns home: nothing checked.
    window->Button(kIdDriveInfo)->click();
    EXPECT_TRUE(Checked().empty());
}

TEST_F(WindowAccessibility, CaptionButtonsSayWhatTheyDoAndTabReachesEveryButton) {
    std::set<QString> descriptions;
    for (int id : {kIdInfoMenu, kIdHelpMenu, kIdMinimise, kIdExit}) {
        QAccessibleInterface* a = Accessible(window->Button(id));
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << id;
        descriptions.insert(a->text(QAccessible::Description));
    }
    EXPECT_EQ(descriptions.size(), 4u);   // one of its own each
    EXPECT_EQ(descriptions.count(QString()), 0u);

    window->show();
    window->activateWindow();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->isActiveWindow(); }));
    window->Button(kIdDriveInfo)->setFocus(Qt::TabFocusReason);
    std::set<int> reached;
    for (int i = 0; i < 30; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        reached.insert(focus->objectName().toInt());
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(focus, &tab);
    }
    for (int id : {kIdDriveInfo, kIdOptimize, kIdScan, kIdOverProv, kIdSysOpt, kIdSecureErase, kIdTools, kIdInfoMenu,
                   kIdHelpMenu, kIdMinimise, kIdExit})
        EXPECT_TRUE(reached.count(id)) << id;
}

TEST_F(WindowAccessibility, TheWindowKeepsItsNameWhenMinimised) {
    window->show();
    QAccessibleInterface* a = Accessible(window.get());
    const std::string name = a->text(QAccessible::Name).toStdString();
    EXPECT_EQ(name, GetAppIniString("AppName"));
    Accessible(window->Button(kIdMinimise))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->isMinimized(); }));
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), name);
}

TEST_F(WindowAccessibility, AFocusFrameShowsWhereTheKeyboardIs) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->isActiveWindow(); }));
    CImageButton* exit = window->Button(kIdExit);
    window->Button(kIdScan)->setFocus(Qt::TabFocusReason);
    const QImage without = exit->grab().toImage();
    exit->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(exit->hasFocus());
    const QImage with = exit->grab().toImage();
    EXPECT_NE(with, without);
    // The mouse takes no focus away from where the keyboard left it.
    EXPECT_EQ(exit->focusPolicy(), Qt::TabFocus);
}

}  // namespace
}  // namespace care::desk
