// Where the keyboard's focus goes while a page works, over a real careagent
// serving the demo drives: a control that disables itself hands the focus
// to a control of its own page (the one that takes its place, else the
// page's drive list), never to the function column or another page; a
// refused start leaves it on the button pressed; a page that follows its
// job behind a dialog of its own pulls no focus away from that dialog's
// opener. A screen reader hears each
// widget that gains the focus: the focus may move only where it lands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "common/object_names.h"
#include "common/result_codes.h"
#include "desk/accessible_walk.h"
#include "desk/every_page_fixture.h"
#include "desk/modal_answerer.h"
#include "desk/pages/optimize_dlg.h"
#include "desk/pages/scan_dlg.h"
#include "link/carelink.h"
#include "platform/objects/named_objects.h"

namespace care::desk {
namespace {

// Every widget that gains the focus, as a screen reader announces it.
class FocusTrail : public QObject {
public:
    FocusTrail() { qApp->installEventFilter(this); }
    ~FocusTrail() override { qApp->removeEventFilter(this); }

    // The widgets of `page`'s window that gained the focus outside `page`,
    // or hidden (a message box over the window has a focus of its own).
    std::vector<std::string> Astray(const QWidget& page) const {
        std::vector<std::string> out;
        for (const auto& [w, shown] : gained)
            if (w && w->window() == page.window() && (!page.isAncestorOf(w) || !shown))
                out.push_back(test::NameOf(w) + (shown ? "" : " (hidden)"));
        return out;
    }
    std::vector<std::pair<QPointer<QWidget>, bool>> gained;   // widget, shown then

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::FocusIn && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            gained.emplace_back(w, w->isVisible());
        }
        return false;
    }
};

// Answers every question yes.
class SayYes : public QtMessageSeam {
public:
    SayYes() : QtMessageSeam(QStringLiteral("caredesk")) {}
    int Show(QWidget*, const QString&, MessageIcon, MessageButtons buttons) override {
        return buttons == MessageButtons::YesNo ? IDYES : IDOK;
    }
};

class FocusOnPage : public test::EveryPageFixture {
protected:
    void SetUp() override {
        test::EveryPageFixture::SetUp();
        seam.showThrough = &yes;
        window->activateWindow();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->isActiveWindow(); }));
    }

    void TearDown() override {
        // A scan a case started ends before the service does.
        SSDSVCTrimCancel();
        EXPECT_TRUE(test::ProcessEventsUntil([] { return !platform::NamedObjectExists(names::kJobMutex); }));
        test::EveryPageFixture::TearDown();
    }

    // Enter pressed and released on the focused control, as the keyboard
    // does (the release to where the focus is then, if anywhere).
    static void Enter() {
        for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent e(t, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            if (QWidget* focus = QApplication::focusWidget()) QApplication::sendEvent(focus, &e);
        }
    }

    // Lets the page finish what the press began: its handlers, then a
    // status of the service or two.
    template <class Page>
    static void Settled(Page* page) {
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(test::WaitForSignal(&page->Tick(), &JobPollTick::Polled));
    }

    SayYes yes;
};

TEST_F(FocusOnPage, AControlThatDisablesItselfHandsTheFocusWithinItsPage) {
    auto* page = ShowJobPage<COptimizeDlg>(kPageOptimize);
    // The analysis is taken by the service (and ends at once): Analyze and
    // Start are disabled until a status says so.
    page->trimStart = [](int, int) { return 0; };
    CImageButton* analyze = page->Button(kIdOptAnalyze);
    ASSERT_TRUE(analyze->isEnabled());
    analyze->setFocus(Qt::TabFocusReason);
    FocusTrail trail;
    Enter();
    ASSERT_FALSE(seam.shown.empty()) << "the analysis was not asked for";
    ASSERT_NO_FATAL_FAILURE(Settled(page));
    EXPECT_EQ(test::NameOf(QApplication::focusWidget()), test::NameOf(page->List()));
    EXPECT_TRUE(trail.Astray(*page).empty()) << ::testing::PrintToString(trail.Astray(*page));
}

TEST_F(FocusOnPage, StartGoesToItsListThenToStopWhenTheScanRuns) {
    auto* page = ShowJobPage<CScanDlg>(kPageScan);
    CImageButton* start = page->Button(kIdScanStart);
    ASSERT_TRUE(start->isEnabled());
    start->setFocus(Qt::TabFocusReason);
    FocusTrail trail;
    Enter();
    // The scan runs: Start is Stop, and has the focus again.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return start->isEnabled() && start->text() == "&Stop"; }));
    EXPECT_EQ(test::NameOf(QApplication::focusWidget()), test::NameOf(start));
    EXPECT_TRUE(trail.Astray(*page).empty()) << ::testing::PrintToString(trail.Astray(*page));
}

// Asked and told through real message boxes, answered by the keyboard's
// user (yes, then OK); the window is active again once they close.
TEST_F(FocusOnPage, ARefusedStartLeavesTheFocusOnTheButtonPressed) {
    auto* page = ShowJobPage<COptimizeDlg>(kPageOptimize);
    page->trimStart = [](int, int) { return result::kJobRunning; };
    QtMessageSeam boxes(QStringLiteral("caredesk"));
    seam.showThrough = &boxes;
    test::ModalAnswerer answerer;
    answerer.answer = [](QWidget& shown) {
        auto* box = qobject_cast<QMessageBox*>(&shown);
        ASSERT_NE(box, nullptr);
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
        else box->accept();
    };
    CImageButton* analyze = page->Button(kIdOptAnalyze);
    analyze->setFocus(Qt::TabFocusReason);
    FocusTrail trail;
    Enter();
    ASSERT_EQ(seam.shown.size(), 2u) << "asked, then told the refusal";
    window->activateWindow();
    ASSERT_NO_FATAL_FAILURE(Settled(page));
    EXPECT_TRUE(analyze->hasFocus()) << test::NameOf(QApplication::focusWidget());
    EXPECT_TRUE(trail.Astray(*page).empty()) << ::testing::PrintToString(trail.Astray(*page));
}

// A scan starts (a scheduled one, say) while the page's Log Information is
// open: the page shows Stop but leaves the window's focus to the button
// that opened the dialog, where it is once the dialog closes.
TEST_F(FocusOnPage, AJobSeenBehindADialogLeavesTheFocusForItsOpener) {
    auto* page = ShowJobPage<CScanDlg>(kPageScan);
    CImageButton* log = page->Button(kIdScanLog);
    CImageButton* start = page->Button(kIdScanStart);
    page->execDialog = [&](QDialog& dialog) {
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_EQ(SSDSVCScan(window->Drives().front().reply.info.diskNumber, 1) % 100, 0);
            EXPECT_TRUE(test::ProcessEventsUntil([&] { return start->text() == "&Stop"; }));
            dialog.reject();
        });
        return dialog.exec();
    };
    log->setFocus(Qt::TabFocusReason);
    Enter();
    ASSERT_EQ(start->text(), "&Stop");
    window->activateWindow();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->isActiveWindow(); }));
    EXPECT_EQ(test::NameOf(QApplication::focusWidget()), test::NameOf(log));
}

}  // namespace
}  // namespace care::desk
