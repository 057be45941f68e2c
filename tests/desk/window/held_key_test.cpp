// A key held down as the desktop repeats it, over a real careagent serving
// the demo drives: a held Enter presses a button once, on its release, and
// no stroke that began before a question or message opened answers it;
// only a key pressed while it shows does. Real message boxes show.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "desk/accessible_walk.h"
#include "desk/key_strokes.h"
#include "desk/question_buttons.h"

namespace care::desk {
namespace {

class HeldKey : public test::QuestionButtonsFixture {
protected:
    // The keyboard's focus on `w`, its window active.
    static void Focus(QWidget* w) {
        QApplication::setActiveWindow(w->window());
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(w->hasFocus()) << test::NameOf(w);
    }
};

TEST_F(HeldKey, AHeldEnterLeavesTheQuestionItsButtonAsksOpenAndNothingRuns) {
    for (const QuestionButton& c : QuestionButtons()) {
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
            CloseWhatShows();   // answered no, by the test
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
