/*
 * Exercises NamedEvent within one process, across threads of control in forked children, and
 * through watching handles. Create takes a name, whether the event is manual-reset, and whether it
 * starts signalled. Opening an existing name joins that object, keeping its mode and state.
 * Cross-process tests create every object in the parent before forking, so children only Open it.
 * A semaphore or Notice tells the parent when the children are ready before it sets the event.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/objects/named_objects.h"
#include "support/care_root.h"
#include "support/child_process.h"

namespace care::platform {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::Notice;

class NamedEventTest : public ::testing::Test {
protected:
    test::CareRoot root_;
};

TEST_F(NamedEventTest, AutoResetReleasesOneWaitThenResets) {
    auto event = NamedEvent::Create("Global\\AutoEvent", false, false);
    ASSERT_TRUE(event);
    // A 0ms wait only polls: an unset event times out at once instead of blocking.
    EXPECT_EQ(event->Wait(0ms), WaitResult::Timeout);
    EXPECT_TRUE(event->Set());
    EXPECT_TRUE(event->Set());  // setting a set event changes nothing
    EXPECT_EQ(event->Wait(0ms), WaitResult::Signaled);
    // The Signaled wait above consumed the single signal that both Sets left, so the auto-reset
    // event is clear again.
    EXPECT_EQ(event->Wait(0ms), WaitResult::Timeout);
}

TEST_F(NamedEventTest, ManualResetStaysSignalledUntilReset) {
    auto event = NamedEvent::Create("Global\\ManualEvent", true, false);
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->Set());
    EXPECT_EQ(event->Wait(0ms), WaitResult::Signaled);
    // Manual-reset waits do not consume the signal, so a second poll still sees it.
    EXPECT_EQ(event->Wait(0ms), WaitResult::Signaled);
    EXPECT_TRUE(event->Reset());
    EXPECT_EQ(event->Wait(0ms), WaitResult::Timeout);
}

TEST_F(NamedEventTest, InitialStateIsHonoured) {
    auto event = NamedEvent::Create("Global\\InitiallySet", false, true);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->Wait(0ms), WaitResult::Signaled);
    EXPECT_EQ(event->Wait(0ms), WaitResult::Timeout);
}

TEST_F(NamedEventTest, TimedWaitLastsItsTimeout) {
    auto event = NamedEvent::Create("Global\\Quiet", false, false);
    ASSERT_TRUE(event);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event->Wait(150ms), WaitResult::Timeout);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound proves the wait did not return early; the 5s bound is only a loose guard for
    // slow machines.
    EXPECT_GE(waited, 150ms);
    EXPECT_LT(waited, 5s);
}

TEST_F(NamedEventTest, CreatingAnExistingEventKeepsItsModeAndState) {
    auto first = NamedEvent::Create("Global\\Kept", true, true);
    ASSERT_TRUE(first);
    bool existed = false;
    ObjectError error = ObjectError::Failed;
    // `error` starts as Failed, so seeing None afterwards proves Create wrote it rather than left
    // it.
    auto second = NamedEvent::Create("Global\\Kept", false, false, &existed, &error);
    ASSERT_TRUE(second);
    EXPECT_TRUE(existed);
    EXPECT_EQ(error, ObjectError::None);
    // Still manual-reset and signalled.
    EXPECT_EQ(second->Wait(0ms), WaitResult::Signaled);
    EXPECT_EQ(second->Wait(0ms), WaitResult::Signaled);
    EXPECT_TRUE(second->Reset());
    // The Reset made through `second` shows on `first`: both handles name one object.
    EXPECT_EQ(first->Wait(0ms), WaitResult::Timeout);
}

TEST_F(NamedEventTest, MovedHandleKeepsTheEvent) {
    auto created = NamedEvent::Create("Global\\Moved", false, false);
    ASSERT_TRUE(created);
    NamedEvent event = std::move(*created);
    EXPECT_FALSE(*created);
    // A moved-from handle tests false and reports Failed instead of waiting.
    EXPECT_EQ(created->Wait(0ms), WaitResult::Failed);
    created.reset();
    // Destroying the moved-from shell does not close the event, which `event` still holds.
    EXPECT_TRUE(NamedObjectExists("Global\\Moved"));
    EXPECT_TRUE(event.Set());
    EXPECT_EQ(event.Wait(0ms), WaitResult::Signaled);
}

// The request road: a doorbell rung in one process, an answer event back.
TEST_F(NamedEventTest, SignalsCrossProcesses) {
    auto doorbell = NamedEvent::Create("Global\\ssdcareagentEvent", false, false);
    auto answer = NamedEvent::Create("Global\\ssdcareagentEndEvent", false, false);
    ASSERT_TRUE(doorbell && answer);
    ChildProcess server = ChildProcess::Fork([] {
        auto bell = NamedEvent::Open("Global\\ssdcareagentEvent");
        auto end = NamedEvent::Open("Global\\ssdcareagentEndEvent");
        if (!bell || !end) return 1;
        // Distinct return codes 1 to 3 let server.Wait() show which step failed.
        if (bell->Wait(10s) != WaitResult::Signaled) return 2;
        return end->Set() ? 0 : 3;
    });
    ASSERT_TRUE(server.started());
    EXPECT_TRUE(doorbell->Set());
    EXPECT_EQ(answer->Wait(10s), WaitResult::Signaled);
    EXPECT_EQ(server.Wait(), 0);
}

TEST_F(NamedEventTest, ManualResetReleasesEveryWaitingProcess) {
    auto event = NamedEvent::Create("Global\\Broadcast", true, false);
    // The semaphore starts at 0 with a maximum of 3; each child releases it once after opening the
    // event.
    auto ready = NamedSemaphore::Create("ReadyCount", 0, 3);
    ASSERT_TRUE(event && ready);
    std::vector<ChildProcess> children;
    for (int i = 0; i < 3; ++i) {
        children.push_back(ChildProcess::Fork([] {
            auto e = NamedEvent::Open("Global\\Broadcast");
            auto r = NamedSemaphore::Open("ReadyCount");
            if (!e || !r || !r->Release()) return 1;
            return e->Wait(10s) == WaitResult::Signaled ? 0 : 2;
        }));
    }
    // A child may release before it reaches its Wait, but the manual-reset event stays set until
    // it gets there.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ready->Wait(10s), WaitResult::Signaled);
    EXPECT_TRUE(event->Set());
    for (auto& child : children) EXPECT_EQ(child.Wait(), 0);
}

TEST_F(NamedEventTest, AutoResetReleasesOneWaitingProcessPerSet) {
    auto event = NamedEvent::Create("Global\\OneAtATime", false, false);
    auto ready = NamedSemaphore::Create("ReadyCount", 0, 2);
    ASSERT_TRUE(event && ready);
    std::vector<ChildProcess> children;
    for (int i = 0; i < 2; ++i) {
        children.push_back(ChildProcess::Fork([] {
            auto e = NamedEvent::Open("Global\\OneAtATime");
            auto r = NamedSemaphore::Open("ReadyCount");
            if (!e || !r || !r->Release()) return 1;
            // The 2s limit lets the child that is not released exit with 2 instead of hanging.
            return e->Wait(2s) == WaitResult::Signaled ? 0 : 2;
        }));
    }
    for (int i = 0; i < 2; ++i) ASSERT_EQ(ready->Wait(10s), WaitResult::Signaled);
    EXPECT_TRUE(event->Set());
    const int first = children[0].Wait();
    const int second = children[1].Wait();
    // One released child gives 0 + 2 = 2. Two released would give 0, none 4. Both failing to open
    // (1 + 1) is ruled out by the next check.
    EXPECT_EQ(first + second, 2) << "exactly one child is released: " << first << ", " << second;
    EXPECT_TRUE(first == 0 || second == 0);
}

}  // namespace
}  // namespace care::platform

namespace care::platform {
namespace {

// A watching handle sees the event while its holder lives and never keeps it
// alive: after the holder dies the name is free, and a new event under it is
// a different object that the old handle does not reach.
TEST_F(NamedEventTest, WatchingHandleSeesTheEventEndWithoutKeepingIt) {
    ObjectError error = ObjectError::None;
    // Watch on a name nobody created fails and reports NotFound.
    EXPECT_FALSE(NamedEvent::Watch("Global\\ssdcareagentEvent", &error));
    EXPECT_EQ(error, ObjectError::NotFound);

    Notice ready;
    ChildProcess holder = ChildProcess::Fork([&] {
        auto e = NamedEvent::Create("Global\\ssdcareagentEvent", false, false);
        if (!e) return 1;
        ready.Give();
        // The holder parks forever, so only Kill ends it and its handle.
        for (;;) pause();
    });
    ASSERT_TRUE(ready.Await(10s));
    auto watched = NamedEvent::Watch("Global\\ssdcareagentEvent");
    ASSERT_TRUE(watched);
    EXPECT_TRUE(watched->StillExists());
    EXPECT_TRUE(watched->Set());
    // The temporary Open handle's poll consumes the signal set through `watched`.
    EXPECT_EQ(NamedEvent::Open("Global\\ssdcareagentEvent")->Wait(0ms), WaitResult::Signaled)
        << "a watching handle reaches the same event";

    holder.Kill();
    // The watching handle is still open, yet the event ended with its holder.
    EXPECT_FALSE(watched->StillExists());
    EXPECT_FALSE(NamedObjectExists("Global\\ssdcareagentEvent")) << "the watcher kept it alive";

    // Primed true, so false proves Create made a new object.
    bool existed = true;
    auto fresh = NamedEvent::Create("Global\\ssdcareagentEvent", false, false, &existed);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(existed);
    EXPECT_FALSE(watched->StillExists()) << "the old handle names the dead event";
    watched->Set();
    // The Set through the stale handle reaches only the dead event, so `fresh` stays unsignalled.
    EXPECT_EQ(fresh->Wait(0ms), WaitResult::Timeout);
    auto again = NamedEvent::Watch("Global\\ssdcareagentEvent");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->StillExists());
    fresh.reset();
    EXPECT_FALSE(again->StillExists()) << "a clean close ends it too";
}

}  // namespace
}  // namespace care::platform
