// The pages as a screen reader meets them, over a real careagent serving the
// demo drives: a function button's default action opens its page as a click
// does, the buttons of sub-pages say which one is chosen and keep the focus
// when they choose one, a page change that hides the focus leaves it on the
// button that made it, lists are named by
// their labels, and what the pages only paint
// (health, temperature, the layout's shares, a job's status) is heard.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "common/app_settings.h"
#include "desk/accessible_walk.h"
#include "desk/controls/accessible_names.h"
#include "desk/controls/layout_ctrl.h"
#include "desk/pages/erase_menu_dlg.h"
#include "desk/pages/optimize_dlg.h"
#include "desk/pages/secure_erase_usb_dlg.h"
#include "desk/views/drv_info_tab_dlg.h"
#include "desk/every_page_fixture.h"
#include "desk/views/temp_graph.h"
#include "desk/window/ssd_dlg.h"
#include "platform/settings/registry.h"

namespace care::desk {
namespace {

using test::Accessible;

class PageAccessibility : public test::EveryPageFixture {
protected:
    // Release type 1 shows every view, the temperature among them.
    void BeforeTheServiceStarts() override { SetReleaseType(1); }

    // A page's row of buttons that choose its sub-pages.
    struct SubPageRow {
        int page;
        std::vector<CImageButton*> buttons;
        std::function<int()> shown;   // 1-3
    };
    std::vector<SubPageRow> SubPageRows() const {
        auto* info = static_cast<CDrvInfoTabDlg*>(window->Page(kPageDriveInfo));
        auto* tools = static_cast<CEraseMenuDlg*>(window->Page(kPageTools));
        return {
            {kPageDriveInfo,
             {info->Button(kIdSummaryView), info->Button(kIdFeatures1View), info->Button(kIdFeatures2View)},
             [info] { return info->View(); }},
            {kPageTools,
             {tools->Button(kIdToolsUsb), tools->Button(kIdToolsIso), tools->Button(kIdToolsRestore)},
             [tools] { return tools->CurrentPage(); }},
        };
    }
};

TEST_F(PageAccessibility, AFunctionButtonsDefaultActionOpensItsPageAsAClickDoes) {
    for (int page = kPageDriveInfo; page < kPageCount; ++page) {
        SCOPED_TRACE(kPageTable[page].className);
        QAccessibleInterface* a = Accessible(window->Button(kPageTable[page].button));
        ASSERT_NE(a, nullptr);
        // A push button that says which page is shown, never a check box to tick.
        EXPECT_EQ(a->role(), QAccessible::Button);
        ASSERT_NE(a->actionInterface(), nullptr);
        const QStringList actions = a->actionInterface()->actionNames();
        ASSERT_FALSE(actions.isEmpty());
        EXPECT_EQ(actions.first(), QAccessibleActionInterface::pressAction());
        EXPECT_FALSE(actions.contains(QAccessibleActionInterface::toggleAction()));

        // The press is queued as a click is.
        a->actionInterface()->doAction(actions.first());
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->CurrentPage() == page; }));
        EXPECT_TRUE(a->state().checked);
        // Pressed again, the page goes home as a second click does.
        a->actionInterface()->doAction(actions.first());
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->CurrentPage() == kPageHome; }));
        EXPECT_FALSE(a->state().checked);
    }
}

TEST_F(PageAccessibility, SubPageButtonsSayWhichSubPageIsChosen) {
    const auto checked = [](const std::vector<CImageButton*>& buttons) {
        std::vector<bool> states;
        for (CImageButton* b : buttons) {
            const QAccessible::State s = Accessible(b)->state();
            EXPECT_TRUE(s.checkable);
            states.push_back(s.checked);
        }
        return states;
    };
    for (const SubPageRow& p : SubPageRows()) {
        SCOPED_TRACE(kPageTable[p.page].title);
        window->Button(kPageTable[p.page].button)->click();
        EXPECT_EQ(checked(p.buttons), (std::vector<bool>{true, false, false}));   // the first shows
        for (int n : {2, 3, 3, 1}) {
            QAccessibleInterface* a = Accessible(p.buttons[static_cast<std::size_t>(n - 1)]);
            EXPECT_EQ(a->role(), QAccessible::Button);
            a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            // The queued click has landed once the button is no longer down.
            ASSERT_TRUE(test::ProcessEventsUntil([&] { return !a->state().pressed && p.shown() == n; }));
            std::vector<bool> expected(3, false);
            expected[static_cast<std::size_t>(n - 1)] = true;   // pressed twice, it stays chosen
            EXPECT_EQ(checked(p.buttons), expected) << n;
        }
    }
}

// A keyboard user's next Tab goes on from the button that chose the
// sub-page, whether it was pressed with Space or by a screen reader.
TEST_F(PageAccessibility, ChoosingASubPageLeavesTheFocusOnItsButton) {
    window->activateWindow();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->isActiveWindow(); }));
    const auto pressSpace = [](CImageButton* b) {
        b->setFocus(Qt::TabFocusReason);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(b, &press);
        QApplication::sendEvent(b, &release);
    };
    const auto pressAccessibly = [](CImageButton* b) {
        Accessible(b)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    const struct {
        const char* how;
        std::function<void(CImageButton*)> press;
    } presses[] = {{"Space", pressSpace}, {"accessible press", pressAccessibly}};
    for (const SubPageRow& p : SubPageRows()) {
        SCOPED_TRACE(kPageTable[p.page].title);
        window->Button(kPageTable[p.page].button)->click();
        for (const auto& how : presses) {
            SCOPED_TRACE(how.how);
            for (int n : {2, 3, 1}) {
                CImageButton* b = p.buttons[static_cast<std::size_t>(n - 1)];
                how.press(b);
                ASSERT_TRUE(test::ProcessEventsUntil([&] { return !b->isDown() && p.shown() == n; }));
                const QWidget* focus = QApplication::focusWidget();
                EXPECT_EQ(focus, b) << n << ": the focus is on "
                                    << (focus ? focus->metaObject()->className() : "nothing");
            }
        }
        window->Button(kPageTable[p.page].button)->click();   // back home
    }
}

// A page or sub-page chosen other than by the keyboard (a screen reader's
// press, a call) hides the control that had the focus: the focus goes to the
// button that made the change, or with none to the first control of the page
// shown, never to nothing.
TEST_F(PageAccessibility, APageChangeHidingTheFocusLeavesItOnThePressingButton) {
    auto* info = static_cast<CDrvInfoTabDlg*>(window->Page(kPageDriveInfo));
    auto* tools = static_cast<CEraseMenuDlg*>(window->Page(kPageTools));
    const auto onPage = [this](int page, int id) {
        return window->Page(page)->findChild<QWidget*>(QString::number(id));
    };
    const auto press = [](QWidget* b) {
        Accessible(b)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    // Start of Secure Erase; the button of the CD/DVD tool page.
    const auto eraseStart = [&] {
        ShowPage(kPageSecureErase);
        return onPage(kPageSecureErase, kIdErsStart);
    };
    const auto isoButton = [&]() -> QWidget* {
        ShowPage(kPageTools);
        tools->SelectPage(kToolIso);
        return tools->Child(kToolIso)->findChild<QPushButton*>();
    };
    const struct {
        const char* name;
        std::function<QWidget*()> arrange;   // shows a control and returns it
        std::function<void()> change;
        std::function<bool()> changed;
        std::function<QWidget*()> focused;   // where the focus goes
    } cases[] = {
        {"another function button", eraseStart, [&] { press(window->Button(kIdDriveInfo)); },
         [&] { return window->CurrentPage() == kPageDriveInfo; }, [&] { return window->Button(kIdDriveInfo); }},
        {"the page's own function button, back home",
         [&] {
             ShowPage(kPageOptimize);
             return onPage(kPageOptimize, kIdOptLog);
         },
         [&] { press(window->Button(kIdOptimize)); }, [&] { return window->CurrentPage() == kPageHome; },
         [&] { return window->Button(kIdOptimize); }},
        {"a view button",
         [&] {
             ShowPage(kPageDriveInfo);
             info->SelectView(kViewFeatures1);
             return info->DetailedInfoButton();
         },
         [&] { press(info->Button(kIdSummaryView)); }, [&] { return info->View() == kViewSummary; },
         [&] { return info->Button(kIdSummaryView); }},
        {"a tool button", isoButton, [&] { press(tools->Button(kIdToolsRestore)); },
         [&] { return tools->CurrentPage() == kToolRestore; }, [&] { return tools->Button(kIdToolsRestore); }},
        {"no button", eraseStart, [&] { window->SelectFunction(kPageScan); },
         [&] { return window->CurrentPage() == kPageScan; },
         [&] { return window->Page(kPageScan)->findChild<QTreeWidget*>(); }},   // its drive list
        // A job's start disables the whole Supplementary Tools page.
        {"a job on a tool page", isoButton, [&] { window->EnableMainButtons(false); }, [&] { return window->Busy(); },
         [&] { return window->Button(kIdTools); }},
    };
    window->activateWindow();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->isActiveWindow(); }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* control = c.arrange();
        ASSERT_NE(control, nullptr);
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        c.change();
        ASSERT_TRUE(test::ProcessEventsUntil(c.changed));
        ASSERT_FALSE(control->isVisible() && control->isEnabled());
        EXPECT_EQ(test::NameOf(QApplication::focusWidget()), test::NameOf(c.focused()));
        window->EnableMainButtons(true);
    }
}

TEST_F(PageAccessibility, DriveListsAreNamedByTheirLabel) {
    for (int page : {kPageDriveInfo, kPageOptimize, kPageScan, kPageOverProv}) {
        SCOPED_TRACE(kPageTable[page].className);
        auto* list = window->Page(page)->findChild<QTreeWidget*>();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(Accessible(list)->text(QAccessible::Name).toStdString(), "Select a Drive");
    }
}

TEST_F(PageAccessibility, TheDriveInformationPageSaysTheHealthAndTemperatureItPaints) {
    window->show();
    window->Button(kIdDriveInfo)->click();
    QWidget* page = window->Page(kPageDriveInfo);
    auto* list = page->findChild<QTreeWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->topLevelItemCount(), 0);
    list->setCurrentItem(list->topLevelItem(0));
    list->topLevelItem(0)->setSelected(true);
    const QString said = Accessible(page)->text(QAccessible::Description);
    EXPECT_TRUE(said.startsWith(QStringLiteral("Status: "))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Temperature: "))) << said.toStdString();

    list->clearSelection();
    EXPECT_TRUE(Accessible(page)->text(QAccessible::Description).isEmpty());
}

TEST_F(PageAccessibility, TheLayoutBarSaysItsSharesUnderTheLegendsNames) {
    CLayoutCtrl* bar = window->Page(kPageOptimize)->findChild<CLayoutCtrl*>();
    ASSERT_NE(bar, nullptr);
    QAccessibleInterface* a = Accessible(bar);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), "Layout of Drive");
    EXPECT_EQ(a->text(QAccessible::Description).toStdString(), "No layout");
    // A quarter used, half free, a quarter trimmed, over the columns drawn.
    std::vector<uint8_t> cells(static_cast<std::size_t>(bar->width()), kLayoutFree);
    const std::size_t quarter = cells.size() / 4;
    std::fill_n(cells.begin(), quarter, kLayoutUsed);
    std::fill_n(cells.end() - static_cast<std::ptrdiff_t>(quarter), quarter, kLayoutTrimmed);
    bar->SetLayout(cells);
    EXPECT_EQ(a->text(QAccessible::Description).toStdString(),
              "Used Area 25%, Free Area 50%, Free Area for Optimization 25%");
}

TEST_F(PageAccessibility, ProgressAndStatusAreHeardWhileTheyShow) {
    window->Button(kIdOptimize)->click();
    QWidget* page = window->Page(kPageOptimize);
    auto* bar = page->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    bar->setValue(42);
    QAccessibleInterface* a = Accessible(bar);
    ASSERT_NE(a->valueInterface(), nullptr);
    EXPECT_EQ(a->valueInterface()->currentValue().toInt(), 42);
    EXPECT_EQ(a->state().invisible, !bar->isVisible());

    auto* status = page->findChild<QLabel*>(QStringLiteral("1013"));
    ASSERT_NE(status, nullptr);
    status->setText(QStringLiteral("Optimizing( C: )..."));
    EXPECT_TRUE(Accessible(status)->text(QAccessible::Name).contains(QStringLiteral("Optimizing( C: )...")));

    // The window's own status line says its text, not only what it is.
    auto* windowStatus = window->findChild<QLabel*>(QStringLiteral("status"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(windowStatus, nullptr);
    windowStatus->setText(QStringLiteral("The drives could not be read."));
    EXPECT_EQ(Accessible(windowStatus)->text(QAccessible::Name).toStdString(), "The drives could not be read.");
}

TEST(TemperatureGraphAccessibility, NamedWithTheNewestHighestAndLowestSample) {
    test::EnsureOffscreenApp();
    CTempGraph graph;
    QAccessibleInterface* a = Accessible(&graph);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), "Temperature history");
    EXPECT_EQ(a->text(QAccessible::Description).toStdString(), "No temperature recorded");

    // A table of three samples, 30, 45 and 35 C, the newest last.
    std::array<uint8_t, 512> table{};
    table[kHistIntervalOffset] = 1;
    table[kHistSizeOffset] = 3;
    table[kHistNewestOffset] = 2;
    table[kHistRingOffset] = 30;
    table[kHistRingOffset + 1] = 45;
    table[kHistRingOffset + 2] = 35;
    graph.SetHistory(table.data(), 0);
    EXPECT_EQ(a->text(QAccessible::Description).toStdString(), "Current 35 C, highest 45 C, lowest 30 C");
    graph.SetHistory(table.data(), 1);
    EXPECT_EQ(a->text(QAccessible::Description).toStdString(), "Current 95 F, highest 113 F, lowest 86 F");
}

TEST(LabelNames, MnemonicsAndTheTrailingColonGo) {
    const struct {
        const char* label;
        const char* name;
    } cases[] = {{"Select a &Drive :", "Select a Drive"},
                 {"&Over Provisioning Size :", "Over Provisioning Size"},
                 {"Layout of Drive :", "Layout of Drive"},
                 {"Save && &Close", "Save & Close"},
                 {"&Unit of temperature :", "Unit of temperature"}};
    for (const auto& c : cases)
        EXPECT_EQ(NameFromLabelText(QString::fromUtf8(c.label)).toStdString(), c.name) << c.label;
}

}  // namespace
}  // namespace care::desk
