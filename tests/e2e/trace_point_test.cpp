// The trace mutex against a real careagent: a client stopped while it holds
// "Global\Riririd", at its turn's arrival or in its release holds back
// neither the other clients' calls nor the service's own drive commands for
// more than one hold limit, and continued it ends its call as usual; a
// holder that is never passed over does not stop the service either.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/object_names.h"
#include "common/trace_point.h"
#include "e2e/query_fixture.h"
#include "platform/objects/named_objects.h"
#include "support/mutex_holder.h"

namespace care::test {
namespace {

using namespace std::chrono_literals;

// Hang guards: shorter than a client's wait for a holder that is never
// passed over, so a stopped client that is not passed over fails the test
// instead of slowing it.
constexpr auto kHangGuard = 20s;
// The bound the design gives the others' calls past a stopped holder: it is
// passed over once its hold limit is up, so their calls cost about one hold
// limit more than usual. The margin keeps a loaded machine from failing the
// test; it stays far below the wait for a holder that is never passed over.
constexpr auto kPassedOverBound = kTraceHoldLimit + 1900ms;

struct Answers {
    int identify = -1;
    int temperatureResult = -1;
    int temperature = -1;
    int jobStatus = -1;
};

// Another client: a drive request that passes the trace points of both
// sides, a temperature read that passes only the service's, and the job
// status.
Answers AskAsAnotherClient() {
    Answers a;
    std::array<uint8_t, 512> identify{};
    a.identify = SSDSVCGetIdentify(kSsd, identify.data());
    a.temperatureResult = SSDSVCGetTemperature(kSsd, &a.temperature);
    int status[7] = {};
    a.jobStatus = SSDSVCTrimGetStatus(status);
    return a;
}

class TracePointStopped : public QueryService {};

TEST_F(TracePointStopped, AClientStoppedInTheTraceMutexHoldsBackNobodyPastItsLimit) {
    const std::string trace(names::kTraceMutex);
    const std::string limit = std::to_string(kTraceHoldLimit.count());
    struct Case {
        const char* name;
        std::vector<std::string> args;  // of the holder program
        std::string point;              // where it stops; none: it stops itself while it owns the mutex
        const char* after;              // its steps once continued
    };
    const Case cases[] = {
        {"holding it", {trace, limit, "stop"}, "", "F"},
        {"at its turn's arrival", {"--trace"}, trace + "/arrived", "U"},
        {"releasing it", {"--trace"}, trace + "/releasing", "U"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A trace point that finds the mutex free passes it without locking:
        // held here while the client comes, its trace point queues and locks.
        std::optional<platform::NamedMutex> gate;
        if (!c.point.empty()) {
            gate = platform::NamedMutex::Create(trace, false);
            ASSERT_TRUE(gate && gate->Lock(10s) == platform::WaitResult::Signaled);
        }
        MutexVisitor client(c.args, c.point);
        if (gate) {
            ASSERT_TRUE(WaitUntil([&] { return InQueueOf(trace, client.Pid()); }, 10s)) << "the client never queued";
            ASSERT_TRUE(gate->Unlock());
        } else {
            ASSERT_EQ(client.NextStep(10s), 'L');
        }
        ASSERT_TRUE(WaitUntil([&] { return client.Stopped(); }, 10s));

        const auto asked = std::chrono::steady_clock::now();
        auto others = std::async(std::launch::async, AskAsAnotherClient);
        if (others.wait_for(kHangGuard) != std::future_status::ready) {
            client.Kill();   // so the calls end and the test can report
            others.wait();
            FAIL() << "held back by the stopped client";
        }
        const Answers a = others.get();
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_LE(took, kPassedOverBound)
            << "answered after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_EQ(a.identify, 0);
        EXPECT_EQ(a.temperatureResult, 0);
        EXPECT_EQ(a.temperature, kSsdTemperature);
        EXPECT_EQ(a.jobStatus, 2000);
        EXPECT_TRUE(client.Stopped()) << "served while the client is still stopped";

        client.Continue();
        for (const char* step = c.after; *step; ++step) EXPECT_EQ(client.NextStep(kHangGuard), *step);
        EXPECT_EQ(client.Wait(), 0);
        const Answers after = AskAsAnotherClient();
        EXPECT_EQ(after.identify, 0);
        EXPECT_EQ(after.temperatureResult, 0);
    }
}

// A holder that set no hold limit is never passed over; the clients keep
// their order behind it, but the service waits for it one hold limit at
// most per trace point and goes on: a drive read of a client that passes
// no trace point of its own is answered while it holds.
TEST_F(TracePointStopped, TheServiceGoesOnPastAHolderThatIsNeverPassedOver) {
    MutexHolder holder(names::kTraceMutex);
    ASSERT_TRUE(holder.held());
    auto read = std::async(std::launch::async, [] {
        int temperature = -1;
        return std::pair(SSDSVCGetTemperature(kSsd, &temperature), temperature);
    });
    if (read.wait_for(kHangGuard) != std::future_status::ready) {
        holder.Release();
        read.wait();
        FAIL() << "the service waited for the holder";
    }
    EXPECT_EQ(read.get(), std::pair(0, kSsdTemperature));
}

}  // namespace
}  // namespace care::test
