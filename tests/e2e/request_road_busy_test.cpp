// A service held inside a moment in which it keeps the request block busy
// (writing an answer, clearing a password, clearing what late writers left,
// refusing a torn request, clearing a dead client's claim) holds no client
// past its time limit: a waiting client returns within its limit and a
// short grace, asleep meanwhile. The service continued, the next call is
// answered at once; killed, a service started again serves the next call. Real processes: the tests' build of
// careagent, stopped at its named moments, over virtual drives that log
// every command they receive.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <tuple>
#include <vector>

#include "common/object_names.h"
#include "common/request_block.h"
#include "common/request_records.h"
#include "e2e/block_looks.h"
#include "e2e/query_fixture.h"
#include "link/carelink.h"
#include "link/link_app.h"
#include "platform/objects/atomic_raise.h"
#include "platform/objects/copy_check.h"
#include "platform/objects/named_objects.h"
#include "platform/settings/locations.h"
#include "support/road_client.h"
#include "support/test_program.h"

namespace care::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The waiting client's time limit, and the most a call may take past it: the
// grace of an answer being written. The slack only keeps a loaded machine's
// late wake-ups from failing the test; it is far below what a client that
// waited on the service would take.
constexpr auto kLimit = 2000ms;
constexpr auto kGrace = 100ms;
constexpr auto kSlack = 400ms;
// What "little processor time" means for a call that waits kLimit.
constexpr auto kMostCpu = 200ms;
// A call answered at normal speed: far below a time limit.
constexpr auto kQuick = 2s;

constexpr char kPassword[] = "Busy-Pw.4411";

// Which busy moment the service is held in, and how it got there.
enum class Held {
    AnsweringTheCall,        // writing the answer to the waiting call
    ClearingTheCallsPassword,  // clearing the password of the waiting call's request
    ClearingLateWrites,      // clearing what a late writer left, under a closed exchange
    RefusingATornRequest,    // refusing another client's torn request
    ClearingADeadClaim,      // clearing what a client that died while filling left
};

struct BusyCase {
    const char* name;
    const char* window;   // the service's stop point
    Held held;
    bool killed;          // the service killed there, else continued
};

const BusyCase kCases[] = {
    {"AnsweringTheCall_Continued", "block/answering", Held::AnsweringTheCall, false},
    {"AnsweringTheCall_Killed", "block/answering", Held::AnsweringTheCall, true},
    {"ClearingTheCallsPassword_Continued", "block/clearing-password", Held::ClearingTheCallsPassword, false},
    {"ClearingTheCallsPassword_Killed", "block/clearing-password", Held::ClearingTheCallsPassword, true},
    {"ClearingLateWrites_Continued", "block/clearing-late-writes", Held::ClearingLateWrites, false},
    {"ClearingLateWrites_Killed", "block/clearing-late-writes", Held::ClearingLateWrites, true},
    {"RefusingATornRequest_Continued", "block/refusing", Held::RefusingATornRequest, false},
    {"RefusingATornRequest_Killed", "block/refusing", Held::RefusingATornRequest, true},
    {"ClearingADeadClaim_Continued", "block/clearing-claim", Held::ClearingADeadClaim, false},
    {"ClearingADeadClaim_Killed", "block/clearing-claim", Held::ClearingADeadClaim, true},
};

void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::byte> PasswordRecord() {
    auto r = RawRecord(kReqSetPassword, sizeof(PasswordRequest));
    Put<int32_t>(r, offsetof(PasswordRequest, nDrive), kSsd);
    std::memcpy(r.data() + offsetof(PasswordRequest, password), kPassword, sizeof kPassword - 1);
    return r;
}

// What one call of the client library gave, and what it cost.
struct Timed {
    int result = -1;
    Clock::duration took{};
    std::chrono::nanoseconds cpu{};
};

std::chrono::nanoseconds ThreadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// One call as an exported function makes it, with time limit `limit`: the
// client mutex, then the exchange.
Timed Call(std::vector<std::byte>& record, std::chrono::milliseconds limit) {
    const auto start = Clock::now();
    const auto cpu = ThreadCpu();
    Timed t;
    auto& app = link::CZelSSDCtrlApp::Instance();
    if (app.LockClient(limit)) {
        t.result = app.Exchange(record.data(), record.size(), limit);
        app.UnlockClient();
    }
    t.took = Clock::now() - start;
    t.cpu = ThreadCpu() - cpu;
    return t;
}

std::string WithCommandLog() {
    std::string list = kQueryDrives;
    const std::string image = "Image=ssd.img\n";
    list.insert(list.find(image) + image.size(), "CommandLog=ssd.log\n");
    return list;
}

class BusyRoad : public ::testing::Test {
protected:
    void SetUp() override { std::ofstream(platform::VirtualDriveListPath()) << WithCommandLog(); }

    bool OpenObjects() {
        block = platform::NamedMapping::Open(names::RequestBlockName(TestServiceName()));
        doorbell = platform::NamedEvent::Open(names::RequestEventName(TestServiceName()));
        return block && doorbell;
    }
    RequestBlockTrailer& Trailer() { return TrailerOf(block->Bytes()); }

    // Claims the block as a client would, for an exchange of its own, as
    // process `pid`.
    uint64_t RawClaim(int32_t pid = getpid()) {
        auto& trailer = Trailer();
        uint64_t t = trailer.ticket.load();
        const uint64_t mine = ticket::Next(t);
        EXPECT_TRUE(trailer.ticket.compare_exchange_strong(t, mine | ticket::kFilling));
        StampClaim(trailer, mine, pid, Clock::now());
        return mine;
    }
    // A client that died while it copied its request in (pid 0 is nobody).
    void LeaveDeadClaim() {
        RawClaim(0);
        doorbell->Set();
    }
    // A client that gave up its claim after a late writer said what it may
    // have written into the block.
    void LeaveLateWrites() {
        const uint64_t mine = RawClaim();
        platform::RaiseTo(Trailer().lateEnd, 4096u);
        Trailer().ticket.store(mine | ticket::kClosed);
        doorbell->Set();
    }
    // A client commits a request that a late writer tore: its check is not
    // the check of the bytes in the block.
    void CommitTornRequest() {
        const uint64_t mine = RawClaim();
        const auto record = Echo(0x5A);
        std::memcpy(block->Bytes().data(), record.data(), record.size());
        Trailer().requestLength.store(static_cast<uint32_t>(record.size()));
        Trailer().requestCheck.store(platform::CheckOf(record, RequestSeed(mine)) ^ 1);
        Trailer().ticket.store(mine);
        doorbell->Set();
    }

    // A call that does not end while the service is held: the service goes,
    // and the exchange is closed from here so the call can end and the test
    // report.
    void Unstick() {
        service.Kill();
        const uint64_t t = Trailer().ticket.load();
        Trailer().ticket.store(ticket::Sequence(t) | ticket::kClosed);
    }


    std::vector<std::string> Commands() const {
        return FileLines(platform::VirtualDriveListPath().parent_path() / "ssd.log");
    }

    bool BlockHolds(const std::string& text) const { return BytesHold(block->Bytes().first(kRequestBlockSize), text); }

    CareRoot root;
    ServiceProcess service;
    std::optional<platform::NamedMapping> block;
    std::optional<platform::NamedEvent> doorbell;
};

class BusyService : public BusyRoad, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyService, AWaitingClientReturnsWithinItsLimitAndTheNextCallIsServed) {
    const BusyCase& c = GetParam();
    ASSERT_TRUE(service.StartArmed(c.window));
    ASSERT_TRUE(OpenObjects());
    const bool ownRequest = c.held == Held::AnsweringTheCall || c.held == Held::ClearingTheCallsPassword;
    if (c.held == Held::ClearingLateWrites) LeaveLateWrites();
    if (c.held == Held::RefusingATornRequest) CommitTornRequest();
    if (c.held == Held::ClearingADeadClaim) LeaveDeadClaim();
    if (!ownRequest) {
        ASSERT_TRUE(service.WaitStopped()) << "the service never reached " << c.window;
    }

    auto record = c.held == Held::ClearingTheCallsPassword ? PasswordRecord() : Echo(0x21);
    auto call = std::async(std::launch::async, [&] { return Call(record, kLimit); });
    if (ownRequest) {
        ASSERT_TRUE(service.WaitStopped()) << "the service never reached " << c.window;
    }
    if (c.killed) service.Kill();

    // A hang guard first, then the bound.
    if (call.wait_for(kLimit + 10s) != std::future_status::ready) {
        Unstick();
        FAIL() << "the call did not end while the service was held";
    }
    const Timed t = call.get();
    EXPECT_EQ(t.result, 255);
    EXPECT_LE(t.took, kLimit + kGrace + kSlack) << "took "
        << std::chrono::duration_cast<std::chrono::milliseconds>(t.took).count() << " ms";
    EXPECT_LE(t.cpu, kMostCpu) << "spent " << std::chrono::duration_cast<std::chrono::milliseconds>(t.cpu).count()
                               << " ms of processor time";

    if (c.killed) {
        ASSERT_TRUE(service.Start());
    } else {
        ASSERT_EQ(ProcessState(service.Pid()), 'T') << "the service went on before the call ended";
        kill(service.Pid(), SIGCONT);
    }
    auto next = Echo(0x22);
    const Timed served = Call(next, kQuick);
    EXPECT_EQ(served.result, 2000);
    EXPECT_EQ(Get<int32_t>(next, 4), 2000);
    EXPECT_TRUE(EchoedBack(next, 0x22));

    if (c.held == Held::ClearingTheCallsPassword) {
        // The request of a client that gave up is not carried out, and its
        // password does not stay in the block.
        for (const auto& line : Commands()) EXPECT_EQ(line.find("cmd=F1"), std::string::npos) << line;
        EXPECT_FALSE(BlockHolds(kPassword));
    }
}

// A service held while it writes an answer for longer than a time limit (a
// debugger holds it, say): the waiting call returns at its limit, and the
// next call finds the busy state a limit old and its writer stopped, closes
// it and claims the block. Once the service goes on, what it then writes
// late tears only a request that is sent again: the next call is answered.
TEST_F(BusyRoad, AClaimClosesABusyStateThatAStoppedServiceLeftForALimit) {
    ASSERT_TRUE(service.StartArmed("block/answering"));
    ASSERT_TRUE(OpenObjects());
    const auto identify = [] {
        std::array<uint8_t, 512> data{};
        const auto start = Clock::now();
        const int rc = SSDSVCGetIdentify(kSsd, data.data());
        return std::tuple(rc, Clock::now() - start, data);
    };
    auto first = std::async(std::launch::async, identify);
    ASSERT_TRUE(service.WaitStopped());
    if (first.wait_for(link::kAnswerTimeout + 10s) != std::future_status::ready) {
        Unstick();
        FAIL() << "the call did not end while the service was held";
    }
    const auto [firstResult, firstTook, firstData] = first.get();
    EXPECT_EQ(firstResult, 255);
    EXPECT_LE(firstTook, link::kAnswerTimeout + kGrace + kSlack);

    const uint64_t busy = Trailer().ticket.load();
    ASSERT_EQ(busy & ticket::kFlags, ticket::kAnswering);
    auto second = std::async(std::launch::async, identify);
    const bool claimed = WaitUntil(
        [&] {
            const uint64_t t = Trailer().ticket.load();
            return (t & ticket::kFlags) == 0 && ticket::Sequence(t) > ticket::Sequence(busy);
        },
        10s);
    kill(service.Pid(), SIGCONT);
    EXPECT_TRUE(claimed) << "the next call never claimed the block";
    ASSERT_EQ(second.wait_for(link::kAnswerTimeout + 10s), std::future_status::ready);
    const auto [secondResult, secondTook, secondData] = second.get();
    EXPECT_EQ(secondResult, 0);
    const auto [thirdResult, thirdTook, thirdData] = identify();
    EXPECT_EQ(thirdResult, 0);
    EXPECT_EQ(secondData, thirdData) << "the answer torn by the late write was taken";
    EXPECT_LE(thirdTook, kQuick);
}

// What a late writer left is cleared under the closed exchange the service
// judged, never under a claim made since: a client that claims the block
// between the service's look and its clearing keeps every byte it copies in
// and is served at once; the clearing waits until no exchange owns the block.
TEST_F(BusyRoad, LateWritesAreClearedOnlyUnderTheExchangeThatWasJudged) {
    ASSERT_TRUE(service.StartArmed("service/closed-judged;block/clearing-late-writes"));
    ASSERT_TRUE(OpenObjects());
    LeaveLateWrites();
    ASSERT_TRUE(service.WaitStopped()) << "the service never judged the closed exchange";

    // A client claims the block and copies its request in; held before it
    // commits, while the service goes on.
    RoadClient live({"identify", "0"}, "exchange/filled");
    ASSERT_TRUE(live.WaitStopped(10s));
    kill(service.Pid(), SIGCONT);
    live.Continue();
    const auto got = live.Finish(link::kAnswerTimeout + 10s);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->result, 0);
    EXPECT_EQ(Trailer().refused.load(), 0u) << "the service cleared the client's request under its claim";

    // The clearing comes once the client has taken its answer.
    ASSERT_TRUE(service.WaitStopped()) << "the late writes were never cleared";
    const uint64_t seq = ticket::Sequence(Trailer().ticket.load());
    EXPECT_EQ(Trailer().answered.load(), seq);
    EXPECT_EQ(Trailer().taken.load(), seq) << "cleared while an exchange owned the block";
    kill(service.Pid(), SIGCONT);
    const auto again = RoadClient({"identify", "0"}).Finish(kQuick);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->result, 0);
    EXPECT_EQ(again->answer, got->answer);
    EXPECT_EQ(Trailer().lateEnd.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EachBusyMoment, BusyService, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace care::test
