// What a process holding the lock of the object namespace does to the
// client library's calls, with a real service and real holders: a live one
// (busy under strace, asleep past the lock's own bound) is waited for within
// the call's limit, a stopped one is given up on; calls that could not open
// the client mutex each end by their own limit; and a client mutex that a
// call could not open is opened by the next.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <string_view>

#include "common/object_names.h"
#include "common/request_block.h"
#include "common/request_records.h"
#include "link/carelink.h"
#include "link/fresh_process.h"
#include "link/request_call.h"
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
    // A holder of several threads is stopped only when all of them are: a
    // debugger that holds one thread (non-stop mode) leaves the others
    // running, and the one that holds the lock lets go when it is done.
    const Case cases[] = {
        {Way::Stopped, 0ms, 2004},   // the presence cannot be looked at
        {Way::StoppedWithWorker, 0ms, 2004},
        {Way::BusyTraced, 3s, 2000},
        {Way::Asleep, platform::kNamespaceWaitLongest + 2s, 2000},
        {Way::MainHeldWorkerSpins, 6s, 2000},
        {Way::MainHeldWorkerCalls, 6s, 2000},
        {Way::WorkerHeldMainAsleep, 3s, 2000},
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
        const auto took = Clock::now() - start;
        EXPECT_LT(took, kClientCallLimit + kMargin);
        // Given up on after a moment, not waited out to the limit.
        if (c.want == 2004) {
            EXPECT_LT(took, kClientCallLimit / 2);
        }
        holder.Continue();
        EXPECT_EQ(holder.Wait(), 0);
    }
}

// One call as an exported function makes it (see CallService), with a time
// limit of its own: its result (-1 when the client mutex stayed held) and
// how long it took.
struct Timed {
    int result = -1;
    Clock::duration took{};
};

Timed GetConfigWithin(std::chrono::milliseconds limit) {
    const auto start = Clock::now();
    Timed t;
    {
        const link::CallTimer call(limit);
        link::ClientLock lock;
        auto record = link::NewRecord<ConfigRequest>(kReqGetConfig);
        if (!lock.timedOut()) t.result = link::Send(record).exchange;
    }
    t.took = Clock::now() - start;
    return t;
}

// Calls that run without the client mutex (a stopped holder of the
// namespace kept it from being opened) share the library's objects of the
// service between the threads of their process. With the service held, a
// short call behind a long one ends by its own limit, as a timed-out call,
// without waiting out the other's exchange.
TEST(NamespaceHolderCalls, CallsWithoutTheClientMutexEachEndByTheirOwnLimit) {
    if (!test::InFreshProcess()) {
        EXPECT_EQ(test::RunCurrentTestFresh(), 0);
        return;
    }
    constexpr auto kLong = 10s, kShort = 2s;
    // Far below the time the long call has left when the short one starts.
    constexpr auto kSlack = 3s;
    test::CareRoot root;
    test::ServiceProcess service;
    ASSERT_TRUE(service.Start());
    auto block = platform::NamedMapping::Open(names::RequestBlockName(test::TestServiceName()));
    ASSERT_TRUE(block);
    const auto& trailer = TrailerOf(block->Bytes());
    // The service's objects opened, and the client mutex not: from now on
    // no call can open it.
    auto first = link::NewRecord<ConfigRequest>(kReqGetConfig);
    ASSERT_EQ(link::CZelSSDCtrlApp::Instance().Exchange(&first, sizeof first), 2000);
    NamespaceHolder holder(root.Path() / "objects", Way::Stopped);
    ASSERT_NE(holder.Pid(), 0);
    service.Signal(SIGSTOP);
    ASSERT_TRUE(service.WaitStopped());

    const uint64_t before = trailer.ticket.load();
    auto longCall = std::async(std::launch::async, [&] { return GetConfigWithin(kLong); });
    // Its request committed: it waits for the answer.
    EXPECT_TRUE(test::WaitUntil([&] { return trailer.ticket.load() == ticket::Next(before); }, 10s));
    const Timed shortCall = GetConfigWithin(kShort);
    EXPECT_EQ(shortCall.result, 255);
    EXPECT_LE(shortCall.took, kShort + kSlack)
        << "took " << std::chrono::duration_cast<std::chrono::milliseconds>(shortCall.took).count() << " ms";

    service.Signal(SIGCONT);
    const Timed answered = longCall.get();
    EXPECT_EQ(answered.result, 2000);
    EXPECT_LE(answered.took, kLong + kSlack);
    EXPECT_EQ(link::CZelSSDCtrlApp::Instance().HasClientMutex(), false) << "the calls ran with the client mutex";
    holder.Continue();
    EXPECT_EQ(holder.Wait(), 0);
}

// A process whose first call found the namespace held by a stopped process
// (it could make or open a mutex the library keeps no more than look at the
// service) opens it at its next call, and waits for it there as every
// client does: the client mutex, and the trace mutex that each call passing
// the trace point waits for and lets go.
struct KeptMutex {
    const char* name;
    std::string_view mutex;
    int (*call)();
};

void PrintTo(const KeptMutex& m, std::ostream* os) { *os << m.name; }

int GetConfig() {
    int config[5];
    return SSDSVCGetConfig(config);
}

const KeptMutex kKeptMutexes[] = {
    {"ClientMutex", names::kClientMutex, SSDSVCIsExist},
    {"TraceMutex", names::kTraceMutex, GetConfig},
};

class FirstCallHeldOff : public ::testing::TestWithParam<KeptMutex> {};

TEST_P(FirstCallHeldOff, TheMutexItCouldNotOpenIsOpenedByTheNextCall) {
    if (!test::InFreshProcess()) {
        EXPECT_EQ(test::RunCurrentTestFresh(), 0);
        return;
    }
    const KeptMutex& m = GetParam();
    test::CareRoot root;
    test::ServiceProcess service;
    ASSERT_TRUE(service.Start());
    {
        NamespaceHolder holder(root.Path() / "objects", Way::Stopped);
        ASSERT_NE(holder.Pid(), 0);
        EXPECT_EQ(m.call(), 2004) << "the service was looked up past a stopped holder";
        holder.Continue();
        EXPECT_EQ(holder.Wait(), 0);
    }

    test::MutexHolder other(m.mutex);
    ASSERT_TRUE(other.held());
    auto next = std::async(std::launch::async, m.call);
    EXPECT_TRUE(test::WaitUntil([&] { return test::LockersOf(m.mutex) == 2; }, 10s))
        << "the call went on without the mutex";
    other.Release();
    EXPECT_EQ(next.get(), 2000);
}

INSTANTIATE_TEST_SUITE_P(EachKeptMutex, FirstCallHeldOff, ::testing::ValuesIn(kKeptMutexes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace care
