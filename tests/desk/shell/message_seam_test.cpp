// The message boxes of the seam answer keys as the desktop's own do: Enter
// presses the focused button, Escape answers No (Cancel), on a real box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include "desk/desk_test_app.h"
#include "desk/shell/message_seam.h"

namespace care::desk {
namespace {

// Types `keys` into the next modal box once it is up; returns what it answered.
int AnswerWithKeys(MessageButtons buttons, std::initializer_list<int> keys, QString* focusedAtEnter = nullptr) {
    QtMessageSeam seam(QStringLiteral("SSD Care"));
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        QApplication::setActiveWindow(box);
        for (int key : keys) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : box;
            if (focusedAtEnter && key == Qt::Key_Return)
                if (auto* b = qobject_cast<QPushButton*>(target)) *focusedAtEnter = b->text();
            // A stroke: the focused button answers on the key's release.
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QCoreApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : box, &release);
        }
        // A box still open after the keys is closed so the test goes on.
        if (QWidget* left = QApplication::activeModalWidget()) left->close();
    });
    return seam.Show(nullptr, QStringLiteral("Do you really want to go on?"), MessageIcon::Question, buttons);
}

TEST(MessageSeam, EnterPressesTheFocusedButtonEscapeSaysNo) {
    test::EnsureOffscreenApp();
    const struct {
        const char* what;
        MessageButtons buttons;
        std::initializer_list<int> keys;
        int answer;
        const char* pressed;   // the focused button at Enter
    } cases[] = {
        {"Enter", MessageButtons::YesNo, {Qt::Key_Return}, IDYES, "Yes"},
        {"Tab, Enter", MessageButtons::YesNo, {Qt::Key_Tab, Qt::Key_Return}, IDNO, "No"},
        {"Tab, Tab, Enter", MessageButtons::YesNo, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, IDYES, "Yes"},
        {"Escape", MessageButtons::YesNo, {Qt::Key_Escape}, IDNO, ""},
        {"Tab, Enter", MessageButtons::OkCancel, {Qt::Key_Tab, Qt::Key_Return}, IDCANCEL, "Cancel"},
        {"Escape", MessageButtons::OkCancel, {Qt::Key_Escape}, IDCANCEL, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString pressed;
        EXPECT_EQ(AnswerWithKeys(c.buttons, c.keys, &pressed), c.answer);
        EXPECT_EQ(pressed.remove(QLatin1Char('&')), QString::fromUtf8(c.pressed));
    }
}

}  // namespace
}  // namespace care::desk
