// The shared poll tick with a scripted status source read on the tick's
// worker thread: the end of a job is reported once, also to ticks whose
// status arrives inside a dialog the end opened, a second dialog is never
// stacked on the first, and the UI thread goes on handling its events while
// a status read is held up.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "desk/pages/job_poll_tick.h"
#include "desk/desk_test_app.h"
#include "platform/objects/local_event.h"

namespace care::desk {
namespace {

using namespace std::chrono_literals;

_TRIM_STATUS State(int state) { return {0, state, 0, 0, 0, 0, 0}; }

// Asks for one status and handles events until its answer was dealt with.
bool Step(JobPollTick& tick) {
    tick.Tick();
    return test::WaitForSignal(&tick, &JobPollTick::Polled);
}

// Holds the worker inside a status read until opened.
struct Gate {
    void Enter() {
        inside.Set();
        open.Wait(60s);
    }
    platform::LocalEvent inside{true}, open{true};
};

class PollTick : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureOffscreenApp(); }

    // Each poll answers the next scripted status; a code that fails skips.
    // The script is only touched by the worker while a read runs.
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
    ASSERT_TRUE(Step(tick));   // first tick: from the start value to idle
    ASSERT_TRUE(Step(tick));
    tick.MarkStarted();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Step(tick));   // the failed request is skipped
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
                EXPECT_TRUE(self->LastIdle()) << "the new status is stored before any dialog opens";
                // The poll goes on inside the modal loop: three statuses
                // arrive while the dialog is open, one of them another end.
                for (int i = 0; i < 3; ++i) EXPECT_TRUE(Step(*self));
            });
            if (!opened) ++refused;
        },
        Script());
    self = &tick;
    tick.Stop();
    script = {State(3), State(0), State(0), State(1), State(0), State(0)};
    ASSERT_TRUE(Step(tick));
    ASSERT_TRUE(Step(tick));   // ends: opens the dialog, inside which three statuses arrive
    ASSERT_TRUE(Step(tick));
    EXPECT_EQ(ticks, 6);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(refused, 1) << "the nested end found a dialog open";
    EXPECT_FALSE(tick.DialogOpen());
}

TEST_F(PollTick, KeepsPollingOnItsTimer) {
    int handled = 0;
    JobPollTick tick(nullptr, [&](const JobTick&) { ++handled; }, [](_TRIM_STATUS& s) {
        s = State(0);
        return 2000;
    });
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return handled >= 2; }));
}

// A status read held up (as behind a slow drive) keeps the UI thread free:
// an event queued after the read began is handled before its answer comes,
// and the status reaches the page once the read ends.
TEST_F(PollTick, TheWindowHandlesItsEventsWhileAStatusReadIsHeldUp) {
    Gate gate;
    std::vector<std::string> order;
    JobPollTick tick(nullptr, [&](const JobTick&) { order.push_back("status"); }, [&](_TRIM_STATUS& s) {
        gate.Enter();
        s = State(0);
        return 2000;
    });
    tick.Stop();
    tick.Tick();
    ASSERT_TRUE(gate.inside.Wait(60s));
    QTimer::singleShot(0, [&] {
        order.push_back("press");
        gate.open.Set();
    });
    ASSERT_TRUE(test::WaitForSignal(&tick, &JobPollTick::Polled));
    EXPECT_EQ(order, (std::vector<std::string>{"press", "status"}));
    EXPECT_TRUE(tick.LastIdle());
}

// Ticks asked for while a read is held up make one read after it, not one
// each; a status read before the page's start never reads as its job's end.
TEST_F(PollTick, ReadsAskedForMeanwhileFollowOnceAndOlderStatusesAreDropped) {
    Gate gate;
    std::atomic<int> polls = 0;
    std::atomic<int> state = 0;
    JobPollTick tick(nullptr, [&](const JobTick& t) { seen.push_back(t); }, [&](_TRIM_STATUS& s) {
        if (++polls == 1) gate.Enter();
        s = State(state.load());
        return 2000;
    });
    tick.Stop();
    int polled = 0;
    QObject::connect(&tick, &JobPollTick::Polled, [&] { ++polled; });
    tick.Tick();
    ASSERT_TRUE(gate.inside.Wait(60s));
    // The page starts its job while the idle status of before is on its way.
    tick.MarkStarted();
    state = 3;
    tick.Tick();
    tick.Tick();
    gate.open.Set();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return polled >= 2; }));
    EXPECT_EQ(polls.load(), 2);
    ASSERT_EQ(seen.size(), 1u) << "the status read before the start was dropped";
    EXPECT_EQ(+seen[0].now.state, 3);
    EXPECT_FALSE(seen[0].jobEnded);
    EXPECT_TRUE(tick.Started());

    state = 0;
    ASSERT_TRUE(Step(tick));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].jobEnded);
}

}  // namespace
}  // namespace care::desk
