// The buttons of caredesk that ask a question, over the main window and a
// real careagent on the test's own X server, with a keyboard at that
// server (XTest). Real message boxes show.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdint>
#include <optional>

#include "desk/question_buttons.h"
#include "desk/x11/x11_desk_app.h"
#include "desk/x11/x_keyboard.h"
#include "support/volume_images.h"

namespace care::desk::test {

class X11QuestionsFixture : public QuestionButtonsFixture {
protected:
    static void SetUpTestSuite() { EnsureX11App(); }

    void SetUp() override {
        if (!care::test::HaveTool("Xvfb")) GTEST_SKIP() << "Xvfb missing";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "no X server for the test";
        QuestionButtonsFixture::SetUp();
        keys.emplace(X11Display());
        ASSERT_TRUE(keys->Connected());
    }

    // The key that types `keysym` (keysyms:: in x_keyboard.h).
    uint8_t Code(uint32_t keysym) {
        const uint8_t code = keys->CodeOf(keysym);
        EXPECT_NE(code, 0) << "no key types keysym " << keysym;
        return code;
    }

    std::optional<XKeyboard> keys;
};

}  // namespace care::desk::test
