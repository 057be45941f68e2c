// The confirmation dialogs that guard destructive work, and the
// Supplementary Tools page that switches between its three tools.
#include <gtest/gtest.h>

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
        EXPECT_FALSE(dlg->Yes()->isEnabled());
        dlg->Check()->click();
        EXPECT_TRUE(dlg->Yes()->isEnabled());
        dlg->Check()->click();
        EXPECT_FALSE(dlg->Yes()->isEnabled()) << "unticking takes Yes back";
        dlg->Check()->click();
        int answer = -1;
        QObject::connect(dlg.get(), &QDialog::finished, [&](int r) { answer = r; });
        dlg->open();
        dlg->Yes()->click();
        EXPECT_EQ(answer, IDOK);
    }
}

TEST_F(ConfirmDialogs, EnterAndEscapeNeverConfirm) {
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        for (auto& dlg : AllDialogs(host)) {
            dlg->Check()->click();   // even with the box ticked and Yes focused
            int answer = -1;
            QObject::connect(dlg.get(), &QDialog::finished, [&](int r) { answer = r; });
            dlg->open();
            dlg->Yes()->setFocus();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(dlg->Yes(), &press);
            EXPECT_EQ(answer, IDCANCEL) << "key " << key << ": " << dlg->Question().toStdString();
        }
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
    auto* page = new CEraseMenuDlg(host, &window);
    int ended = 0;
    QObject::connect(&window, &QDialog::finished, [&] { ++ended; });
    window.open();
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(page->Child(kToolUsb), &press);
    }
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(ConfirmDialogs, ToolsPageSwitchesBetweenItsChildren) {
    ToolPageMakers makers;
    makers.iso = [](PageHost&, QWidget* parent) {
        auto* l = new QLabel(QStringLiteral("iso steps"), parent);
        l->setObjectName(QStringLiteral("iso"));
        return static_cast<QWidget*>(l);
    };
    CEraseMenuDlg page(host, nullptr, makers);
    page.show();
    EXPECT_EQ(page.CurrentPage(), kToolUsb) << "opens on the bootable USB creator";
    EXPECT_EQ(page.Child(kToolIso)->objectName(), "iso") << "a tool plugs in through its maker";
    const int top = page.Button(kIdToolsUsb)->height() + 71;
    EXPECT_EQ(page.Child(kToolIso)->geometry(), QRect(0, top, 578, 510 - top));
    EXPECT_EQ(page.Button(kIdToolsIso)->x(), page.Button(kIdToolsUsb)->x() + page.Button(kIdToolsUsb)->width());

    const int ids[] = {kIdToolsUsb, kIdToolsIso, kIdToolsRestore};
    for (int n : {kToolRestore, kToolIso, kToolIso, kToolUsb}) {
        page.Button(ids[n - 1])->click();
        EXPECT_EQ(page.CurrentPage(), n);
        for (int k = 1; k <= 3; ++k) {
            EXPECT_EQ(page.Button(ids[k - 1])->Current(), k == n) << n << "/" << k;
            EXPECT_EQ(page.Child(k)->isVisible(), k == n) << n << "/" << k;
            EXPECT_EQ(page.Child(k)->isEnabled(), k == n) << n << "/" << k;
        }
    }
}

}  // namespace
}  // namespace care::desk
