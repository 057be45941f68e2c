// Keys held at a real X server (Xvfb, keys pressed through XTest, the
// server's own repeats) over the main window and a real careagent, while
// the program reads its X connection as a loaded machine lets it: the
// reading thread is held between each repeat's release and press
// (slow_reading.h). A held key is one stroke: a button presses once, on
// the key's real release; no stroke that began before a question opened
// answers it; a stroke let go in another program leaves the key working.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>

#include <string>
#include <vector>

#include "desk/accessible_walk.h"
#include "desk/x11/slow_reading.h"
#include "desk/x11/x11_questions_fixture.h"

namespace care::desk {
namespace {

using namespace test::keysyms;

class HeldKeyX11 : public test::X11QuestionsFixture {
protected:
    void SetUp() override {
        X11QuestionsFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        test::SlowKeyRepeatReading(true);
    }

    void TearDown() override {
        test::SlowKeyRepeatReading(false);
        X11QuestionsFixture::TearDown();
    }
};

TEST_F(HeldKeyX11, AHeldKeyLeavesTheQuestionItsButtonAsksOpenAndNothingRuns) {
    const std::vector<QuestionButton> buttons = QuestionButtons();
    const struct {
        std::size_t button;   // in QuestionButtons()
        uint32_t key;
        int holds;
    } rows[] = {
        {1, kReturn, 4},        // the scan's Start
        {0, kSpace, 2},         // the optimizer's Analyze
        {2, kKeypadEnter, 1},   // the system optimizer's Apply, which restarts the machine
        {3, kReturn, 1},        // Qt's own push button in a dialog
    };
    for (const auto& row : rows) {
        const QuestionButton& c = buttons[row.button];
        for (int hold = 1; hold <= row.holds; ++hold) {
            SCOPED_TRACE(std::string(c.name) + ", key " + std::to_string(row.key) + ", hold " + std::to_string(hold));
            QWidget* button = c.arrange();
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->isEnabled());
            ASSERT_TRUE(test::FocusThroughServer(*keys, *button)) << test::NameOf(QApplication::focusWidget());
            seam.Clear();
            QString open;
            ASSERT_TRUE(test::XHeldKey(*keys, Code(row.key), 12).Hold([&] {
                open = OpenBoxText();
                CloseWhatShows();
            }));
            // A stroke that answered stops the table: what it ran is under way.
            ASSERT_FALSE(c.ran());
            EXPECT_EQ(open, c.question) << "the question was answered by the stroke that opened it";
            EXPECT_EQ(seam.shown, std::vector<QString>{c.question}) << "asked once";
            about.reset();
        }
    }
}

// A message that pops up while a key is held (a job's end, say) takes the
// keyboard; the held key's repeats and release do not answer it, a new
// press does.
TEST_F(HeldKeyX11, AMessageThatOpensWhileAKeyIsHeldWaitsForANewPress) {
    auto* page = ShowJobPage<CScanDlg>(kPageScan);
    ASSERT_TRUE(test::FocusThroughServer(*keys, *page->List()));
    const QString text = QStringLiteral("The diagnostic scan was completed successfully. ");
    int answer = -1;
    QString open;
    const uint8_t enter = Code(kReturn);
    const auto message = [&] { answer = services.messages.Show(window.get(), text, MessageIcon::Information); };
    ASSERT_TRUE(test::XHeldKey(*keys, enter, 12, {{3, message}}).Hold([&] {
        open = OpenBoxText();
        // A fresh stroke of the same key answers it.
        EXPECT_TRUE(test::XHeldKey(*keys, enter, 0).Hold([] {}));
    }));
    EXPECT_EQ(open, text);
    EXPECT_TRUE(test::ProcessEventsUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_EQ(answer, IDOK);
}

// Held on a focused button until it repeats, the key is let go while
// another program has the keyboard; back in the window, its first fresh
// press presses the button.
TEST_F(HeldKeyX11, AKeyLetGoInAnotherProgramActsAtItsNextPress) {
    // As on a quiet machine: each repeat reaches the program whole.
    test::SlowKeyRepeatReading(false);
    for (uint32_t key : {kReturn, kSpace, kKeypadEnter}) {
        SCOPED_TRACE("key " + std::to_string(key));
        QWidget* start = ShowJobPage<CScanDlg>(kPageScan)->Button(kIdScanStart);
        ASSERT_TRUE(test::FocusThroughServer(*keys, *start));
        const uint8_t code = Code(key);
        seam.Clear();
        ASSERT_TRUE(test::XHeldKey(*keys, code, 3, {{3, [&] { keys->FocusOwnWindow(); }}}).HoldOnly());
        ASSERT_TRUE(test::ProcessEventsUntil(
            [] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }));
        keys->Release(code);
        ASSERT_TRUE(test::FocusThroughServer(*keys, *start));
        QString open;
        ASSERT_TRUE(test::XHeldKey(*keys, code, 0).Hold([&] {
            open = OpenBoxText();
            CloseWhatShows();
        }));
        EXPECT_EQ(open, QStringLiteral("Do you really want to scan the drive?")) << "the first fresh press did nothing";
    }
}

// Alt+E held on the About box: the mnemonic of its Export button clicks it
// and its question opens while E is still down. No event of that stroke
// (its shortcut checks, repeats, release) reaches the question.
TEST_F(HeldKeyX11, AHeldMnemonicReachesNothingOfTheQuestionItOpens) {
    test::SlowKeyRepeatReading(false);
    const QuestionButton exportButton = QuestionButtons()[3];
    QWidget* button = exportButton.arrange();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(test::FocusThroughServer(*keys, *button));
    const uint8_t alt = Code(kAltLeft), e = Code(kE);
    int reached = 0;   // events of E delivered inside a message box
    test::EventWatch inQuestion([&](QObject* receiver, QEvent* event) {
        const auto t = event->type();
        if (t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::ShortcutOverride) return;
        auto* w = qobject_cast<QWidget*>(receiver);
        if (w && qobject_cast<QMessageBox*>(w->window()) && static_cast<QKeyEvent*>(event)->nativeScanCode() == e)
            ++reached;
    });
    keys->Press(alt);
    QString open;
    ASSERT_TRUE(test::XHeldKey(*keys, e, 12).Hold([&] {
        open = OpenBoxText();
        CloseWhatShows();
    }));
    keys->Release(alt);
    EXPECT_EQ(open, exportButton.question);
    EXPECT_EQ(reached, 0);
    EXPECT_FALSE(exportButton.ran());
}

// A mnemonic held down presses its control once: the server's repeats are
// bare presses, and the shortcut they would set off again is a repeat's.
TEST_F(HeldKeyX11, AHeldMnemonicPressesItsControlOnce) {
    test::SlowKeyRepeatReading(false);
    QDialog dialog(window.get());
    auto* box = new QCheckBox(QStringLiteral("&Keep"), &dialog);
    int toggles = 0;
    QObject::connect(box, &QCheckBox::toggled, [&] { ++toggles; });
    dialog.show();
    ASSERT_TRUE(test::FocusThroughServer(*keys, *box));
    const uint8_t alt = Code(kAltLeft), k = Code(kK);
    keys->Press(alt);
    ASSERT_TRUE(test::XHeldKey(*keys, k, 12).Hold([] {}));
    keys->Release(alt);
    EXPECT_EQ(toggles, 1);
}

}  // namespace
}  // namespace care::desk
