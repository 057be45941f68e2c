// The service going away while the window is open: one message per loss,
// none while one is already open, and a new one after the service was back.
#include <gtest/gtest.h>

#include <functional>

#include "desk/app/service_watch.h"
#include "desk/desk_test_app.h"

namespace care::desk {
namespace {

// A seam whose message box "runs a modal loop": whatever the test puts in
// `duringMessage` happens while the message is open.
class ModalSeam : public test::RecordingSeam {
public:
    int Show(QWidget* parent, const QString& text, MessageIcon icon, MessageButtons buttons) override {
        const int answer = RecordingSeam::Show(parent, text, icon, buttons);
        if (duringMessage) std::exchange(duringMessage, nullptr)();
        return answer;
    }
    std::function<void()> duringMessage;
};

TEST(ServiceWatch, TellsOncePerLossAndAgainAfterTheServiceCameBack) {
    test::EnsureOffscreenApp();
    const StringTable strings = test::BuiltInStrings();
    PageHostEvents events;
    ModalSeam seam;
    ServiceWatch watch(events, strings, seam, nullptr);
    const QString expected = QString::fromStdString(strings.Get(400)) + " (2004)";

    // A poll timer reports the loss again inside the message's modal loop.
    seam.duringMessage = [&] { emit events.ServiceLost(); };
    emit events.ServiceLost();
    ASSERT_EQ(seam.shown.size(), 1u);
    EXPECT_EQ(seam.shown[0], expected);
    EXPECT_EQ(seam.icons[0], MessageIcon::Error);

    emit events.ServiceLost();   // still gone: nothing new to say
    EXPECT_EQ(seam.shown.size(), 1u);

    emit events.DrivesRefreshed();   // a read the service answered
    emit events.ServiceLost();
    ASSERT_EQ(seam.shown.size(), 2u);
    EXPECT_EQ(seam.shown[1], expected);
}

}  // namespace
}  // namespace care::desk
