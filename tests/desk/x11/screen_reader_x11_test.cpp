// A screen reader acts on the main window and its dialogs as it does on a
// desktop: through real D-Bus calls on the accessibility bus, from its own
// connection, to the application's accessibility bridge (on a real X
// server, over a real careagent serving the demo drives). While a modal
// question stands over a window, no request that changes anything reaches
// any widget of it, whatever its class: a press, a toggle, a focus, a new
// value, a typed text, a chosen row. The window can still be read. Once
// the question is gone the same request works.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desk/accessible_walk.h"
#include "desk/every_page_fixture.h"
#include "desk/modal_answerer.h"
#include "desk/pages/secure_erase_usb_dlg.h"
#include "desk/x11/screen_reader.h"
#include "desk/x11/x11_desk_app.h"
#include "support/volume_images.h"

namespace care::desk {
namespace {

std::string Said(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ErrorMessage ? "error " + reply.errorName().toStdString() : "reply";
}

class ScreenReaderX11 : public test::EveryPageFixture {
protected:
    static void SetUpTestSuite() { test::EnsureX11App(); }

    void SetUp() override {
        for (const char* tool : {"Xvfb", "dbus-daemon"})
            if (!care::test::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "no X server or buses for the test";
        EveryPageFixture::SetUp();
        reader.emplace(test::AccessibilityBus().Address());
        // The bridge comes up once the application hears from the launcher;
        // the gate takes its place on the next turn.
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return QAccessible::isActive() && reader->Ready(); }));
        Settle();
        // What a press opens is closed; the question over the window stays.
        answerer.emplace();
        answerer->answer = [this](QWidget& shown) {
            if (&shown != question.get()) test::ModalAnswerer::Dismiss(shown);
        };
    }

    void TearDown() override {
        question.reset();
        dialog.reset();
        reader.reset();
        answerer.reset();
        EveryPageFixture::TearDown();
    }

    // A question over `window`, modal as the programs' questions are,
    // until the test closes it.
    void AskOver(QWidget& window) {
        question = std::make_unique<QMessageBox>(QMessageBox::Question, QStringLiteral("Question"),
                                                 QStringLiteral("Go on?"), QMessageBox::Yes | QMessageBox::No, &window);
        question->setWindowModality(Qt::ApplicationModal);
        question->show();
        Settle();
        ASSERT_EQ(QApplication::activeModalWidget(), question.get());
    }

    // `shown` on screen beside the main window, kept until the next one.
    template <class Dialog>
    Dialog* Show(std::unique_ptr<Dialog> shown) {
        Dialog* d = shown.get();
        dialog = std::move(shown);
        dialog->show();
        Settle();
        return d;
    }

    QWidget* SecureErasePage() {
        ShowPage(kPageSecureErase);
        return window->Page(kPageSecureErase);
    }
    // The Optimize page's drive list, its choice cleared as the program
    // may clear it, so that a row can be chosen.
    QTreeWidget* DriveList() {
        ShowPage(kPageOptimize);
        auto* list = window->Page(kPageOptimize)->findChild<QTreeWidget*>();
        list->clearSelection();
        return list;
    }
    // The Scheduler dialog with its schedule's controls in use.
    CTaskDlg* Scheduler() {
        CTaskDlg* scheduler = Show(std::make_unique<CTaskDlg>(*window, 0, kTaskOptimize, window.get()));
        scheduler->EnabledBox()->setChecked(true);
        return scheduler;
    }
    CIdentifyDlg* Identify() { return Show(std::make_unique<CIdentifyDlg>(*window, 0, window.get())); }
    // How often a window of class `name` showed: the ones that show over
    // others (menus, a combo box's list) are closed as they show.
    std::string TimesShown(const std::string& name) const {
        return std::to_string(std::count(answerer->log.begin(), answerer->log.end(), "shown " + name));
    }

    std::optional<test::ScreenReader> reader;
    std::optional<test::ModalAnswerer> answerer;
    std::unique_ptr<QDialog> dialog;
    std::unique_ptr<QMessageBox> question;
};

TEST_F(ScreenReaderX11, NoRequestThatChangesAWidgetPassesAModalQuestion) {
    const QString press = QAccessibleActionInterface::pressAction();
    const auto act = [&](const QString& action) {
        return [this, action](QAccessibleInterface* o) { return reader->DoAction(o, action); };
    };
    const auto call = [&](const QString& interface, const char* member, QVariantList args = {}) {
        return [this, interface, member, args](QAccessibleInterface* o) {
            return reader->Call(o, interface, QString::fromLatin1(member), args);
        };
    };
    const auto focusedIn = [](QWidget* w) {
        return [w] { return w->window()->focusWidget() == w ? "focused" : "not focused"; };
    };
    // The widget a screen reader acts on, shown where a user meets it, or
    // a part of it; and what its request changes, as a text.
    struct Target {
        QWidget* widget;
        QAccessibleInterface* object = nullptr;   // the widget's own when none
        std::function<std::string()> state;
    };
    const auto chosenRows = [](QTreeWidget* list) {
        return [list] { return std::to_string(list->selectedItems().size()) + " chosen"; };
    };
    const std::filesystem::path exports = root.Path() / "exports";
    std::filesystem::create_directories(exports);

    const struct {
        const char* name;
        std::function<Target()> show;
        std::function<QDBusMessage(QAccessibleInterface*)> request;
    } cases[] = {
        {"a function button's press",
         [&]() -> Target {
             ShowPage(kPageSecureErase);
             return {window->Button(kIdDriveInfo), nullptr, [&] { return std::to_string(window->CurrentPage()); }};
         },
         act(press)},
        {"an erase method's toggle",
         [&]() -> Target {
             auto* enhanced = SecureErasePage()->findChild<QRadioButton*>(QString::number(kIdErsEnhanced));
             return {enhanced, nullptr, [enhanced] { return enhanced->isChecked() ? "checked" : "unchecked"; }};
         },
         act(QAccessibleActionInterface::toggleAction())},
        {"a drive list's row chosen",
         [&]() -> Target {
             QTreeWidget* list = DriveList();
             return {list, nullptr, chosenRows(list)};
         },
         call(test::kTable, "AddRowSelection", {0})},
        {"a drive list's cell's toggle",
         [&]() -> Target {
             QTreeWidget* list = DriveList();
             return {list, test::Accessible(list)->tableInterface()->cellAt(0, 0), chosenRows(list)};
         },
         act(QAccessibleActionInterface::toggleAction())},
        {"the Scheduler's combo box's list",
         [&]() -> Target {
             return {Scheduler()->TaskCombo(), nullptr, [&] { return TimesShown("QComboBoxPrivateContainer"); }};
         },
         act(QAccessibleActionInterface::showMenuAction())},
        {"the Scheduler's time box grabbing the focus",
         [&]() -> Target {
             CTaskDlg* scheduler = Scheduler();
             scheduler->TaskCombo()->setFocus();
             return {scheduler->TimeEdit(), nullptr, focusedIn(scheduler->TimeEdit())};
         },
         call(test::kComponent, "GrabFocus")},
        {"the Scheduler's time box's text",
         [&]() -> Target {
             QTimeEdit* time = Scheduler()->TimeEdit();
             return {time, nullptr, [time] { return time->time().toString().toStdString(); }};
         },
         [&](QAccessibleInterface* o) {
             auto* time = static_cast<QTimeEdit*>(o->object());
             const QString text = time->time().addSecs(3 * 3600 + 60).toString(time->displayFormat());
             return reader->Call(o, test::kEditableText, QStringLiteral("SetTextContents"), {text});
         }},
        {"the search box's typed text",
         [&]() -> Target {
             QLineEdit& search = Identify()->SearchEdit();
             return {&search, nullptr, [&search] { return search.text().toStdString(); }};
         },
         call(test::kEditableText, "InsertText", {0, QStringLiteral("F0"), 2})},
        {"the search box's set-focus action",
         [&]() -> Target {
             CIdentifyDlg* identify = Identify();
             identify->findChild<QTableWidget*>()->setFocus();
             return {&identify->SearchEdit(), nullptr, focusedIn(&identify->SearchEdit())};
         },
         act(QAccessibleActionInterface::setFocusAction())},
        {"a list's scroll bar's value",
         [&]() -> Target {
             QScrollBar* bar = Identify()->findChild<QTableWidget*>()->verticalScrollBar();
             EXPECT_GT(bar->maximum(), 0);
             return {bar, nullptr, [bar] { return std::to_string(bar->value()); }};
         },
         call(test::kProperties, "Set",
              {test::kValue, QStringLiteral("CurrentValue"), QVariant::fromValue(QDBusVariant(5.0))})},
        {"a tool button's press (the file dialog's New Folder)",
         [&]() -> Target {
             auto files = std::make_unique<QFileDialog>(window.get(), QStringLiteral("Save As"),
                                                        QString::fromStdString(exports.string()));
             files->setOption(QFileDialog::DontUseNativeDialog);
             QFileDialog* shown = Show(std::move(files));
             return {shown->findChild<QToolButton*>(QStringLiteral("newFolderButton")), nullptr, [&] {
                         const auto entries = std::filesystem::directory_iterator(exports);
                         return std::to_string(std::distance(begin(entries), end(entries)));
                     }};
         },
         act(press)},
        {"a push button's menu",
         [&]() -> Target {
             auto* holder = Show(std::make_unique<QDialog>(window.get()));
             auto* button = new QPushButton(QStringLiteral("&More"), holder);
             button->setMenu(new QMenu(button));
             button->menu()->addAction(QStringLiteral("Refresh"));
             button->show();
             return {button, nullptr, [&] { return TimesShown("QMenu"); }};
         },
         act(press)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Target target = c.show();
        ASSERT_NE(target.widget, nullptr);
        ASSERT_TRUE(target.widget->isVisible() && target.widget->isEnabled());
        QAccessibleInterface* object = target.object ? target.object : test::Accessible(target.widget);
        const std::string before = target.state();

        ASSERT_NO_FATAL_FAILURE(AskOver(*target.widget->window()));
        const size_t shownBefore = answerer->log.size();
        EXPECT_EQ(Said(reader->Call(object, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetName"))),
                  "reply")
            << "the window behind can still be read";
        EXPECT_EQ(Said(c.request(object)), "error org.freedesktop.DBus.Error.AccessDenied");
        Settle();
        EXPECT_EQ(target.state(), before);
        question.reset();
        Settle();
        EXPECT_EQ(target.state(), before) << "nothing waited for the question to close";
        EXPECT_EQ(answerer->log.size(), shownBefore) << "something showed behind the question";

        EXPECT_EQ(Said(c.request(object)), "reply");
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return target.state() != before; })) << "still " << before;
        dialog.reset();
        Settle();
    }
}

// Assistive technology turned off and on again on the desktop: the gate
// stays in place, once, and still keeps the window behind a question out
// of reach.
TEST_F(ScreenReaderX11, TheGateOutlivesAssistiveTechnologyTurnedOffAndOn) {
    for (bool on : {false, true, false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        ASSERT_TRUE(test::AccessibilityBusLauncher().Start(on));
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return QAccessible::isActive() == on; }));
        Settle();
    }
    ShowPage(kPageHome);
    CImageButton* driveInfo = window->Button(kIdDriveInfo);
    ASSERT_NO_FATAL_FAILURE(AskOver(*window));
    EXPECT_EQ(Said(reader->DoAction(test::Accessible(driveInfo), QAccessibleActionInterface::pressAction())),
              "error org.freedesktop.DBus.Error.AccessDenied");
    question.reset();
    EXPECT_EQ(Said(reader->DoAction(test::Accessible(driveInfo), QAccessibleActionInterface::pressAction())), "reply");
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return window->CurrentPage() == kPageDriveInfo; }));
}

}  // namespace
}  // namespace care::desk
