// The shared poll tick with a scripted status source: the end of a job is
// reported once, also to ticks fired inside a dialog the end opened, and a
// second dialog is never stacked on the first.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "desk/pages/job_poll_tick.h"
#include "desk/desk_test_app.h"

namespace care::desk {
namespace {

_TRIM_STATUS State(int state) { return {0, state, 0, 0, 0, 0, 0}; }

class PollTick : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    // Each poll answers the next scripted status; a code that fails skips.
    JobPollTick::Poll Script() {
        return [this](_TRIM_STATUS& s) {
            if (script.empty()) return 255;
            s = script.front();
            script.pop_front();
            return s.reserved == -1 ? 2004 : 2000;
        };
    }

    std::deque<_TRIM_STATUS> script;
    std::vector<JobTick> seen;
};

TEST_F(PollTick, ReportsIdleOnceAndTheEndOfTheJobItStarted) {
    JobPollTick tick(nullptr, [&](const JobTick& t) { seen.push_back(t); }, Script());
    tick.Stop();
    script = {State(0), State(0), State(3), {-1, 0, 0, 0, 0, 0, 0}, State(3), State(0), State(0)};
    tick.Tick();   // first tick: from the start value to idle
    tick.Tick();
    tick.MarkStarted();
    tick.Tick();
    tick.Tick();   // the failed request is skipped
    tick.Tick();
    tick.Tick();
    tick.Tick();
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(+seen[0].last.state, kStartState);
    EXPECT_TRUE(seen[0].becameIdle);
    EXPECT_FALSE(seen[0].jobEnded);
    EXPECT_FALSE(seen[1].becameIdle);
    EXPECT_EQ(+seen[2].now.state, 3);
    EXPECT_EQ(+seen[3].last.state, 3) << "the failed tick changed nothing";
    EXPECT_TRUE(seen[4].becameIdle);
    EXPECT_TRUE(seen[4].jobEnded);
    EXPECT_FALSE(seen[5].becameIdle);
    EXPECT_FALSE(seen[5].jobEnded) << "the end is reported once";
    EXPECT_FALSE(tick.Started());
    EXPECT_TRUE(tick.LastIdle());
}

TEST_F(PollTick, TicksInsideTheDialogOfAnEndNeitherRepeatItNorOpenAnother) {
    int dialogs = 0, refused = 0, ticks = 0;
    JobPollTick* self = nullptr;
    JobPollTick tick(
        nullptr,
        [&](const JobTick& t) {
            ++ticks;
            if (!t.becameIdle) return;
            const bool opened = self->OpenDialog([&] {
                ++dialogs;
                // The timer keeps firing inside the modal loop: three ticks,
                // one of which sees another end.
                EXPECT_TRUE(self->LastIdle()) << "the new status is stored before any dialog opens";
                self->Tick();
                self->Tick();
                self->Tick();
            });
            if (!opened) ++refused;
        },
        Script());
    self = &tick;
    tick.Stop();
    script = {State(3), State(0), State(0), State(1), State(0), State(0)};
    tick.Tick();
    tick.Tick();   // ends: opens the dialog, which runs three nested ticks
    tick.Tick();
    EXPECT_EQ(ticks, 6);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(refused, 1) << "the nested end found a dialog open";
    EXPECT_FALSE(tick.DialogOpen());
}

TEST_F(PollTick, KeepsPollingOnItsTimer) {
    int polls = 0;
    JobPollTick tick(nullptr, [](const JobTick&) {}, [&](_TRIM_STATUS& s) {
        s = State(0);
        ++polls;
        return 2000;
    });
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return polls >= 2; }));
}

}  // namespace
}  // namespace care::desk
