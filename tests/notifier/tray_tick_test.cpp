// One timer step of the tray window against scripted job answers: the
// tip and frame per answer, and a tick that arrives while a step still
// runs (timers fire inside nested event loops) being skipped.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "desk/desk_test_app.h"
#include "desk/net/curl_http_client.h"
#include "desk/shell/http_test_server.h"
#include "notifier/scoped_env.h"
#include "notifier/tray_dlg.h"
#include "notifier/tray_test_support.h"
#include "resources/strings/builtin_strings.h"
#include "support/care_root.h"
#include "support/service_process.h"

namespace care::notifier {
namespace {

// Answers job status from a script; the first answer may run a hook first.
class ScriptedJobs : public TrayJobs {
public:
    int GetStatus(host::_TRIM_STATUS& status) override {
        ++polls;
        if (duringPoll) std::exchange(duringPoll, nullptr)();
        if (answers.empty()) return 2004;
        status = answers.front();
        answers.pop_front();
        return 2000;
    }
    int Cancel() override { return 2000; }

    std::deque<host::_TRIM_STATUS> answers;
    std::function<void()> duringPoll;
    int polls = 0;
};

host::_TRIM_STATUS Status(int32_t state, int32_t letter, int32_t percent) {
    host::_TRIM_STATUS s{};
    s.state = state;
    s.letter = letter;
    s.percent = percent;
    return s;
}

TEST(TrayTick, EachAnswerSetsTipAndFrameAndANestedTickIsSkipped) {
    desk::test::EnsureOffscreenApp();
    test::CareRoot root;
    test::ScopedEnv env;
    env.PrivateRuntimeDir(root.Path());
    auto jobs = std::make_shared<ScriptedJobs>();
    auto window = OpenTray(TestTrayOptions(jobs));
    ASSERT_NE(window, nullptr);
    CTrayDlg& tray = *window;

    jobs->answers = {Status(3, 2, 45), Status(2, 2, 50), Status(0, 0, 0)};
    jobs->duringPoll = [&] { tray.OnTimer(); };
    const int frame = tray.FrameIndex();
    tray.OnTimer();
    EXPECT_EQ(jobs->polls, 1) << "the nested tick polled too";
    EXPECT_EQ(tray.FrameIndex(), (frame + 1) % kAnimationFrames);
    EXPECT_EQ(tray.TrayIcon().toolTip(), "Optimizing( C: )...45%");
    EXPECT_EQ(tray.TrayIcon().icon().cacheKey(), tray.FrameIcon(tray.FrameIndex()).cacheKey());

    // Preparing has no text: only the frame moves.
    tray.OnTimer();
    EXPECT_EQ(tray.FrameIndex(), (frame + 2) % kAnimationFrames);
    EXPECT_EQ(tray.TrayIcon().toolTip(), "Optimizing( C: )...45%");

    tray.OnTimer();
    EXPECT_EQ(tray.TrayIcon().toolTip(), "SSD Care Notifier");
    EXPECT_EQ(tray.TrayIcon().icon().cacheKey(), tray.NormalIcon().cacheKey());
}

}  // namespace
}  // namespace care::notifier
