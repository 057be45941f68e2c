// The pages' drive lists under the keyboard and the mouse, over a real
// careagent serving the demo drives: a list that has a chosen drive keeps
// one whatever keys are pressed, also after the window read the drives
// again (which leaves it a chosen row that no key had made current); its
// current row is the chosen one, with a focus frame while it has the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeWidget>

#include <string>

#include "desk/accessible_walk.h"
#include "desk/every_page_fixture.h"
#include "desk/pages/optimize_dlg.h"

namespace care::desk {
namespace {

void Key(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent e(t, key, modifiers, text);
        QApplication::sendEvent(w, &e);
    }
}

void Click(QTreeWidget* list, QPoint at, Qt::KeyboardModifiers modifiers) {
    QWidget* viewport = list->viewport();
    const QPointF global = viewport->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(viewport, &release);
}

class DriveListKeys : public test::EveryPageFixture {
protected:
    // The optimizer page with its first drive chosen, after the window read
    // the drives again and the page refilled its list.
    COptimizeDlg* Page() {
        auto* page = ShowJobPage<COptimizeDlg>(kPageOptimize);
        window->RefreshDrives();
        EXPECT_TRUE(test::WaitForSignal(&window->Events(), &PageHostEvents::DrivesRefreshed));
        EXPECT_EQ(page->List()->selectedItems().size(), 1);
        EXPECT_TRUE(page->Button(kIdOptAnalyze)->isEnabled());
        return page;
    }

    // The chosen rows of `list` as text: "row 0", or "none".
    static std::string Chosen(const QTreeWidget& list) {
        const auto rows = list.selectedItems();
        return rows.isEmpty() ? "none" : "row " + std::to_string(list.indexOfTopLevelItem(rows.first()));
    }
};

TEST_F(DriveListKeys, AChosenDriveStaysChosenWhateverKeysArePressed) {
    COptimizeDlg* page = Page();
    QTreeWidget* list = page->List();
    window->activateWindow();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->isActiveWindow(); }));
    list->setFocus(Qt::TabFocusReason);
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"Space", Qt::Key_Space, Qt::NoModifier},   {"Space again", Qt::Key_Space, Qt::NoModifier},
        {"Ctrl+Space", Qt::Key_Space, Qt::ControlModifier}, {"Down", Qt::Key_Down, Qt::NoModifier},
        {"Up", Qt::Key_Up, Qt::NoModifier},         {"End", Qt::Key_End, Qt::NoModifier},
        {"Home", Qt::Key_Home, Qt::NoModifier},     {"Page Down", Qt::Key_PageDown, Qt::NoModifier},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier}, {"a letter", Qt::Key_X, Qt::NoModifier},
        {"Ctrl+Up", Qt::Key_Up, Qt::ControlModifier}, {"Ctrl+Space again", Qt::Key_Space, Qt::ControlModifier},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        Key(list, k.key, k.modifiers);
        EXPECT_NE(Chosen(*list), "none");
        EXPECT_EQ(list->currentIndex().row(), list->indexOfTopLevelItem(list->selectedItems().value(0)));
        EXPECT_TRUE(page->Button(kIdOptAnalyze)->isEnabled()) << "the page's buttons went grey";
    }
    // The mouse neither: Ctrl and a click on the chosen row, a click below the rows.
    const QRect row = list->visualItemRect(list->selectedItems().value(0));
    Click(list, row.center(), Qt::ControlModifier);
    EXPECT_NE(Chosen(*list), "none") << "Ctrl+click";
    Click(list, QPoint(row.center().x(), list->viewport()->height() - 2), Qt::NoModifier);
    EXPECT_NE(Chosen(*list), "none") << "a click on no row";
}

// The row the window chose again after reading the drives is the list's
// current row, and shows a frame while the list has the focus (here by the
// program, as when a job ends; no keyboard has moved through the window).
TEST_F(DriveListKeys, TheChosenRowIsCurrentAndFramedWhileTheListHasTheFocus) {
    COptimizeDlg* page = Page();
    QTreeWidget* list = page->List();
    const int chosen = list->indexOfTopLevelItem(list->selectedItems().value(0));
    EXPECT_EQ(list->currentIndex().row(), chosen);
    window->activateWindow();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->isActiveWindow(); }));
    list->setFocus(Qt::OtherFocusReason);
    const QImage shot = list->viewport()->grab().toImage();
    const QRect row = list->visualItemRect(list->topLevelItem(chosen));
    // Along the row's top edge: the frame's black and white dots.
    int black = 0, white = 0;
    for (int x = 0; x < shot.width(); ++x) {
        const QRgb c = shot.pixel(x, row.top());
        black += c == qRgb(0, 0, 0);
        white += c == qRgb(255, 255, 255);
    }
    EXPECT_GT(black, shot.width() / 4);
    EXPECT_GT(white, shot.width() / 8);
    list->clearFocus();
}

}  // namespace
}  // namespace care::desk
