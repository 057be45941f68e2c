// A key held down as the desktop repeats it, over a real careagent serving
// the demo drives: a held Enter presses a button once, on its release, and
// no stroke that began before a question or message opened answers it;
// only a key pressed while it shows does. Real message boxes show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desk/accessible_walk.h"
#include "desk/every_page_fixture.h"
#include "desk/key_strokes.h"
#include "desk/modal_answerer.h"
#include "desk/pages/optimize_dlg.h"
#include "desk/pages/scan_dlg.h"
#include "desk/pages/sys_opt_dlg.h"
#include "desk/support/ver_info_dlg.h"

namespace care::desk {
namespace {

// Real message boxes; a file dialog is noted and cancelled.
class RealBoxes : public QtMessageSeam {
public:
    RealBoxes() : QtMessageSeam(QStringLiteral("caredesk")) {}
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override {
        ++fileDialogs;
        return {};
    }
    int fileDialogs = 0;
};

// What showed when the stroke was over: the text of the message box open
// then, or nothing.
QString OpenBoxText() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box ? box->text() : QStringLiteral("nothing");
}

class HeldKey : public test::EveryPageFixture {
protected:
    void SetUp() override {
        test::EveryPageFixture::SetUp();
        seam.showThrough = &boxes;
    }

    // The keyboard's focus on `w`, its window active.
    static void Focus(QWidget* w) {
        QApplication::setActiveWindow(w->window());
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(w->hasFocus()) << test::NameOf(w);
    }

    RealBoxes boxes;
};

TEST_F(HeldKey, AHeldEnterLeavesTheQuestionItsButtonAsksOpenAndNothingRuns) {
    int starts = 0, restarts = 0;
    std::unique_ptr<CVerInfoDlg> about;
    const struct {
        const char* name;
        std::function<QWidget*()> arrange;   // the button, focused; its question
        QString question;
        std::function<bool()> ran;           // whether what the question guards ran
    } cases[] = {
        {"Analyze of the optimizer",
         [&]() -> QWidget* {
             auto* page = ShowJobPage<COptimizeDlg>(kPageOptimize);
             page->trimStart = [&](int, int) { return ++starts, 0; };
             return page->Button(kIdOptAnalyze);
         },
         "Do you want to analyze for the selected SSD?", [&] { return starts > 0; }},
        {"Start of the diagnostic scan",
         [&]() -> QWidget* { return ShowJobPage<CScanDlg>(kPageScan)->Button(kIdScanStart); },
         "Do you really want to scan the drive?",
         [&] { return static_cast<CScanDlg*>(window->Page(kPageScan))->Tick().Started(); }},
        {"Apply of the system optimizer, which restarts the machine",
         [&]() -> QWidget* {
             ShowPage(kPageSysOpt);
             auto* page = static_cast<CSysOptDlg*>(window->Page(kPageSysOpt));
             page->restart = [&] { ++restarts; };
             page->Dipm()->setCurrentIndex(1 - page->Dipm()->currentIndex());
             page->OnSelectionChanged();
             return page->Apply();
         },
         "You must restart your system for the configuration changes to take effect.\n"
         "Would you like to restart your system immediately?",
         [&] { return restarts > 0; }},
        // Qt's own push button in a dialog, the About box over the window.
        {"Export System Information of the About box",
         [&]() -> QWidget* {
             about = std::make_unique<CVerInfoDlg>(services, QIcon(), window.get());
             about->setWindowModality(Qt::ApplicationModal);
             about->show();
             Settle();
             for (auto* b : about->findChildren<QPushButton*>())
                 if (b->text() == "&Export System Information") return b;
             return nullptr;
         },
         "Do you save the system information? ", [&] { return boxes.fileDialogs > 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* button = c.arrange();
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        ASSERT_NO_FATAL_FAILURE(Focus(button));
        seam.Clear();
        QString open;
        // Held for about two seconds at 25 repeats a second.
        test::HeldKey(*window, Qt::Key_Return, 50).Hold([&] {
            open = OpenBoxText();
            if (QWidget* box = QApplication::activeModalWidget(); box && box != about.get())
                test::ModalAnswerer::Dismiss(*box);   // answered no, by the test
        });
        EXPECT_EQ(open, c.question) << "the question was answered by the stroke that opened it";
        EXPECT_EQ(seam.shown, std::vector<QString>{c.question}) << "asked once";
        EXPECT_FALSE(c.ran());
        if (about) about->close();
        about.reset();
    }
}

// A message that pops up while a key is held (a job's end, say) is not
// answered by that key's repeats or its release; a new press answers it.
TEST_F(HeldKey, AMessageThatOpensWhileAKeyIsHeldWaitsForANewPress) {
    auto* page = ShowJobPage<CScanDlg>(kPageScan);
    ASSERT_NO_FATAL_FAILURE(Focus(page->List()));
    const QString text = QStringLiteral("The diagnostic scan was completed successfully. ");
    int answer = -1;
    QString open;
    test::HeldKey held(*window, Qt::Key_Return, 40);
    held.Insert(5, [&] { answer = services.messages.Show(window.get(), text, MessageIcon::Information); });
    held.Hold([&] {
        open = OpenBoxText();
        // A fresh stroke of the same key answers it.
        test::SendKey(*window, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, false);
        test::SendKey(*window, QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, false);
    });
    EXPECT_EQ(open, text);
    EXPECT_TRUE(test::ProcessEventsUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_EQ(answer, IDOK);
}

}  // namespace
}  // namespace care::desk
