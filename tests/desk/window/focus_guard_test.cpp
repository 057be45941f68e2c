// The focus guard of a page whose one control disables itself, beside a
// button of the window outside the page (offscreen): nothing else of the
// page can take the focus, so the guard keeps it on the control. Each time
// the control disables itself again the focus stays on the page, whether
// or not the program went idle in between; Tab from the disabled control
// still moves on as Tab does.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QPushButton>

#include "desk/accessible_walk.h"
#include "desk/desk_test_app.h"
#include "desk/key_strokes.h"
#include "desk/window/focus_keeper.h"

namespace care::desk {
namespace {

class OneControlPage : public QWidget {
public:
    explicit OneControlPage(QWidget* parent) : QWidget(parent), control(new QPushButton(QStringLiteral("Control"), this)) {}

    QPushButton* control;

protected:
    bool focusNextPrevChild(bool next) override { return guard_.Hold() || QWidget::focusNextPrevChild(next); }

private:
    FocusGuard guard_{*this};
};

class PageFocusGuard : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    void SetUp() override {
        window.resize(300, 100);
        page->setGeometry(0, 0, 150, 100);
        outside->setGeometry(160, 10, 100, 30);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return window.isActiveWindow(); }));
        page->control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(page->control->hasFocus());
    }

    // The program waits for events: the guard settles what it holds.
    static void Idle() {
        ASSERT_TRUE(test::WaitForSignal(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock));
    }

    QWidget window;
    OneControlPage* page = new OneControlPage(&window);
    QPushButton* outside = new QPushButton(QStringLiteral("Outside"), &window);
};

TEST_F(PageFocusGuard, TheControlIsHeldEachTimeItDisablesItself) {
    for (bool idleBetween : {true, false}) {
        SCOPED_TRACE(idleBetween ? "the program idle while it was disabled" : "enabled again before any idle");
        QPushButton* control = page->control;
        control->setEnabled(false);
        if (idleBetween) {
            ASSERT_NO_FATAL_FAILURE(Idle());
        }
        EXPECT_EQ(test::NameOf(QApplication::focusWidget()), test::NameOf(control));
        control->setEnabled(true);
        control->setEnabled(false);
        EXPECT_EQ(test::NameOf(QApplication::focusWidget()), test::NameOf(control)) << "the focus left the page";
        ASSERT_NO_FATAL_FAILURE(Idle());
        control->setEnabled(true);
        control->setFocus(Qt::TabFocusReason);
    }
}

TEST_F(PageFocusGuard, TabFromTheDisabledControlMovesOn) {
    page->control->setEnabled(false);
    ASSERT_NO_FATAL_FAILURE(Idle());
    for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) test::SendKey(window, t, Qt::Key_Tab, {}, false);
    EXPECT_EQ(test::NameOf(QApplication::focusWidget()), test::NameOf(outside));
}

}  // namespace
}  // namespace care::desk
