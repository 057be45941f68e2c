// What a process holding the lock of the object namespace does to the
// client library's calls, with a real service and real holders: a live one
// (busy under strace, asleep past the lock's own bound) is waited for within
// the call's limit, a stopped one is given up on; and a client mutex that a
// call could not open is opened by the next.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "common/object_names.h"
#include "common/request_block.h"
#include "link/carelink.h"
#include "link/fresh_process.h"
#include "platform/objects/namespace_lock.h"
#include "support/care_root.h"
#include "support/mutex_holder.h"
#include "support/namespace_holder.h"
#include "support/service_process.h"

namespace care {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::NamespaceHolder;
using Way = NamespaceHolder::Way;

// Slack for a loaded machine on top of a call's limit.
constexpr auto kMargin = 10s;

// Each in a fresh process: the library keeps its client mutex, made under
// the first test's CARE_ROOT.
TEST(NamespaceHolderCalls, ALiveHolderIsWaitedForWithinTheCallsLimitAndAStoppedOneGivenUpOn) {
    if (!test::InFreshProcess()) {
        EXPECT_EQ(test::RunCurrentTestFresh(), 0);
        return;
    }
    test::CareRoot root;
    test::ServiceProcess service;
    ASSERT_TRUE(service.Start());
    ASSERT_EQ(SSDSVCIsExist(), 2000);   // the client mutex is open from now on

    struct Case {
        Way way;
        std::chrono::milliseconds holds;
        int want;
    };
    const Case cases[] = {
        {Way::Stopped, 0ms, 2004},   // the presence cannot be looked at
        {Way::BusyTraced, 3s, 2000},
        {Way::Asleep, platform::kNamespaceWaitLongest + 2s, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::WayName(c.way));
        if (c.way == Way::BusyTraced && !NamespaceHolder::CanTrace()) {
            ADD_FAILURE() << "strace is not installed";
            continue;
        }
        NamespaceHolder holder(root.Path() / "objects", c.way, c.holds);
        ASSERT_NE(holder.Pid(), 0);
        const auto start = Clock::now();
        EXPECT_EQ(SSDSVCIsExist(), c.want);
        EXPECT_LT(Clock::now() - start, kClientCallLimit + kMargin);
        holder.Continue();
        EXPECT_EQ(holder.Wait(), 0);
    }
}

// A process whose first call found the namespace held by a stopped process
// (it could open the client mutex no more than look at the service) opens
// the mutex at its next call, and waits for it there as every client does.
TEST(NamespaceHolderCalls, AClientMutexTheFirstCallCouldNotOpenIsOpenedByTheNext) {
    if (!test::InFreshProcess()) {
        EXPECT_EQ(test::RunCurrentTestFresh(), 0);
        return;
    }
    test::CareRoot root;
    test::ServiceProcess service;
    ASSERT_TRUE(service.Start());
    {
        NamespaceHolder holder(root.Path() / "objects", Way::Stopped);
        ASSERT_NE(holder.Pid(), 0);
        EXPECT_EQ(SSDSVCIsExist(), 2004);
        holder.Continue();
        EXPECT_EQ(holder.Wait(), 0);
    }

    test::MutexHolder other(names::kClientMutex);
    ASSERT_TRUE(other.held());
    auto presence = std::async(std::launch::async, [] { return SSDSVCIsExist(); });
    EXPECT_TRUE(test::WaitUntil([] { return test::LockersOf(names::kClientMutex) == 2; }, 10s))
        << "the call went on without the client mutex";
    other.Release();
    EXPECT_EQ(presence.get(), 2000);
}

// The same for the trace mutex, which each call that passes the trace point
// waits for and lets go: a process whose first call could not make it
// makes it at its next call, and orders that call behind its holder.
TEST(NamespaceHolderCalls, ATraceMutexTheFirstCallCouldNotMakeIsMadeByTheNext) {
    if (!test::InFreshProcess()) {
        EXPECT_EQ(test::RunCurrentTestFresh(), 0);
        return;
    }
    test::CareRoot root;
    test::ServiceProcess service;
    ASSERT_TRUE(service.Start());
    int config[5];
    {
        NamespaceHolder holder(root.Path() / "objects", Way::Stopped);
        ASSERT_NE(holder.Pid(), 0);
        EXPECT_NE(SSDSVCGetConfig(config), 2000);
        holder.Continue();
        EXPECT_EQ(holder.Wait(), 0);
    }

    test::MutexHolder other(names::kTraceMutex);
    ASSERT_TRUE(other.held());
    auto call = std::async(std::launch::async, [&] { return SSDSVCGetConfig(config); });
    EXPECT_TRUE(test::WaitUntil([] { return test::LockersOf(names::kTraceMutex) == 2; }, 10s))
        << "the call passed the trace point without the trace mutex";
    other.Release();
    EXPECT_EQ(call.get(), 2000);
}

}  // namespace
}  // namespace care
