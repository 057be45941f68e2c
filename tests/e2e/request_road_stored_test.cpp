// No value stored into a word of the request block's trailer, by any
// process (a stray write, or a member of the admin group), keeps the
// service from answering for longer than one time limit, and none makes a
// call take another's answer: stored while the block is idle between calls,
// while a call waits for its answer, while the service carries it out or
// while it writes the answer. Real processes: a running careagent, the
// client library's calls, and a raw writer of the block in between.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <tuple>
#include <vector>

#include "common/object_names.h"
#include "common/request_block.h"
#include "e2e/query_fixture.h"
#include "link/link_app.h"
#include "platform/objects/named_objects.h"
#include "platform/objects/roots.h"

namespace care::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A call answered at normal speed, with room for a loaded machine.
constexpr auto kQuick = 5000ms;
// How much past one time limit a slow machine may take to show the
// recovery; far below a second limit.
constexpr auto kSlack = 5s;
// Calls after the recovery that must all be answered: enough to cross the
// wrap of the sequence from a ticket stored just below it.
constexpr int kCallsAfter = 4;

constexpr uint64_t kAllOnes = ~uint64_t{0};
// The last sequence number before the wrap, with no flags.
constexpr uint64_t kBelowWrap = kAllOnes & ~ticket::kFlags;

// A stamp word of exchange `seq` holding `value`, as the block keeps them.
uint64_t StampOf(uint64_t seq, uint32_t value) { return (ticket::Sequence(seq) >> 2) << 32 | value; }

uint32_t NowMillis() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

struct Stored {
    std::string name;
    // Stores the value into the trailer; `seq` is the sequence of the
    // exchange last answered.
    std::function<void(RequestBlockTrailer&, uint64_t seq)> store;
    // The state it leaves is one only a time limit ends (a claim with
    // nobody behind it): calls may fail until then.
    bool endsAtTheLimit = false;
};

void PrintTo(const Stored& s, std::ostream* os) { *os << s.name; }

template <class T>
auto Into(std::atomic<T> RequestBlockTrailer::*word) {
    return [word](RequestBlockTrailer& t, uint64_t value) { (t.*word).store(static_cast<T>(value)); };
}

// Each word of the trailer with the values worth storing: 0, all ones, just
// below the wrap, and another exchange's (the next one, not made yet).
std::vector<Stored> Cases() {
    std::vector<Stored> cases;
    const auto add = [&](const std::string& word, auto put, const std::vector<std::pair<std::string, std::function<uint64_t(uint64_t)>>>& values,
                         const std::string& slow = {}) {
        for (const auto& [what, value] : values)
            cases.push_back({word + "_" + what, [put, value](RequestBlockTrailer& t, uint64_t seq) { put(t, value(seq)); },
                             what == slow});
    };
    const auto zero = [](uint64_t) { return uint64_t{0}; };
    const auto ones = [](uint64_t) { return kAllOnes; };
    const auto next = [](uint64_t seq) { return ticket::Next(seq); };
    const std::vector<std::pair<std::string, std::function<uint64_t(uint64_t)>>> sequences = {
        {"Zero", zero}, {"AllOnes", ones}, {"BelowTheWrap", [](uint64_t) { return kBelowWrap; }},
        {"NextExchanges", next}};
    add("Ticket", Into(&RequestBlockTrailer::ticket),
        {{"Zero", zero},
         {"AllOnes", ones},   // a claim of the last sequence, its client nowhere
         {"BelowTheWrap", [](uint64_t) { return kBelowWrap; }},
         {"BelowTheWrapClosed", [](uint64_t) { return kBelowWrap | ticket::kClosed; }},
         {"NextExchangesWaiting", next},
         {"NextExchangesAnswering", [](uint64_t seq) { return ticket::Next(seq) | ticket::kAnswering; }},
         {"SetBackByOne", [](uint64_t seq) { return seq - 4; }}},
        "AllOnes");
    add("Answered", Into(&RequestBlockTrailer::answered), sequences);
    add("Refused", Into(&RequestBlockTrailer::refused), sequences);
    add("Taken", Into(&RequestBlockTrailer::taken), sequences);
    const auto stamps = [&](const std::string& word, auto put, std::function<uint32_t()> value) {
        add(word, put,
            {{"Zero", zero},
             {"AllOnes", ones},
             {"BelowTheWrap", [value](uint64_t) { return StampOf(kBelowWrap, value()); }},
             {"NextExchanges", [value](uint64_t seq) { return StampOf(ticket::Next(seq), value()); }}});
    };
    stamps("ClaimProcess", Into(&RequestBlockTrailer::claimProcess), [] { return static_cast<uint32_t>(getpid()); });
    stamps("ClaimTime", Into(&RequestBlockTrailer::claimTime), NowMillis);
    stamps("BusyWorker", Into(&RequestBlockTrailer::busyWorker), [] { return static_cast<uint32_t>(getpid()); });
    stamps("BusyTime", Into(&RequestBlockTrailer::busyTime), NowMillis);
    const std::vector<std::pair<std::string, std::function<uint64_t(uint64_t)>>> plain = {
        {"Zero", zero}, {"AllOnes", ones}, {"BelowTheWrap", [](uint64_t) { return kAllOnes - 7; }}};
    add("RequestLength", Into(&RequestBlockTrailer::requestLength), plain);
    add("RequestCheck", Into(&RequestBlockTrailer::requestCheck), plain);
    add("AnswerLength", Into(&RequestBlockTrailer::answerLength), plain);
    add("AnswerCheck", Into(&RequestBlockTrailer::answerCheck), plain);
    add("LateEnd", Into(&RequestBlockTrailer::lateEnd), plain);
    add("ClientCpu", Into(&RequestBlockTrailer::clientCpu), plain);
    add("ServiceCpu", Into(&RequestBlockTrailer::serviceCpu), plain);
    add("ServiceStarts", Into(&RequestBlockTrailer::serviceStarts), plain);
    return cases;
}

// When the value is stored.
enum class Moment {
    BetweenCalls,
    WhileACallWaits,         // its request committed, the service paused
    WhileTheServiceServes,   // the service held as it carries the request out
    WhileTheServiceAnswers,  // the service held as it writes the call's answer
};

const char* MomentName(Moment m) {
    switch (m) {
        case Moment::BetweenCalls: return "BetweenCalls";
        case Moment::WhileACallWaits: return "WhileACallWaits";
        case Moment::WhileTheServiceServes: return "WhileTheServiceServes";
        case Moment::WhileTheServiceAnswers: return "WhileTheServiceAnswers";
    }
    return "?";
}

void PrintTo(Moment m, std::ostream* os) { *os << MomentName(m); }

// The stored value's name, with the moment when it is not between calls.
std::string CaseName(const ::testing::TestParamInfo<std::tuple<Stored, Moment>>& info) {
    const auto& [stored, moment] = info.param;
    if (moment == Moment::BetweenCalls) return stored.name;
    return stored.name + "_" + MomentName(moment);
}

class StoredWord : public QueryService, public ::testing::WithParamInterface<std::tuple<Stored, Moment>> {
protected:
    void SetUp() override {
        std::ofstream(platform::VirtualDriveListPath()) << kQueryDrives;
        // Held at the second request: the first call's passes.
        switch (std::get<Moment>(GetParam())) {
            case Moment::WhileTheServiceServes: ASSERT_TRUE(service.StartArmed("service/serving", 2)); break;
            case Moment::WhileTheServiceAnswers: ASSERT_TRUE(service.StartArmed("block/answering", 2)); break;
            default: ASSERT_TRUE(service.Start());
        }
    }

    // One echo call as an exported function makes it; its result. The
    // fields the service answers in go out holding the tag too, so an
    // answer that the service did not write for this call shows.
    static int Call(uint8_t tag, std::chrono::milliseconds limit) {
        auto record = Echo(tag);
        std::fill(record.begin() + 12, record.begin() + 24, std::byte{tag});
        auto& app = link::CZelSSDCtrlApp::Instance();
        if (!app.LockClient(limit)) return -1;
        const int rc = app.Exchange(record.data(), record.size(), limit);
        app.UnlockClient();
        if (rc == 2000 && !EchoedBack(record, tag)) return -2;   // another's answer
        if (rc == 2000 && Get<uint32_t>(record, 12) == 0x01010101u * tag) return -3;   // nobody's
        return rc;
    }
};

TEST_P(StoredWord, KeepsNoCallUnansweredPastOneLimit) {
    const auto& [c, moment] = GetParam();
    auto block = platform::NamedMapping::Open(names::RequestBlockName(TestServiceName()));
    ASSERT_TRUE(block);
    auto& trailer = TrailerOf(block->Bytes());
    ASSERT_EQ(Call(0x10, kQuick), 2000);
    auto answer = platform::NamedEvent::Open(names::AnswerEventName(TestServiceName()));
    ASSERT_TRUE(answer);
    const uint64_t seq = ticket::Sequence(trailer.ticket.load());

    // A call under way: answered, or refused within its limit; never
    // another's answer.
    std::future<int> live;
    const auto liveStart = Clock::now();
    if (moment == Moment::WhileACallWaits) {
        ASSERT_TRUE(service.Pause());
        live = std::async(std::launch::async, [] { return Call(0x11, kQuick); });
        EXPECT_TRUE(WaitUntil([&] { return trailer.ticket.load() == ticket::Next(seq); }, kQuick))
            << "the call never committed its request";
    } else if (moment != Moment::BetweenCalls) {
        live = std::async(std::launch::async, [] { return Call(0x11, kQuick); });
        EXPECT_TRUE(service.WaitStopped()) << "the service never reached the moment";
    }
    c.store(trailer, seq);
    const auto stored = Clock::now();
    // The call under way looks at the block at once, before the service goes on.
    if (live.valid()) answer->Set();
    if (moment == Moment::WhileACallWaits) service.Resume();
    if (moment == Moment::WhileTheServiceServes || moment == Moment::WhileTheServiceAnswers) service.Signal(SIGCONT);
    if (live.valid()) {
        const int rc = live.get();
        EXPECT_TRUE(rc == 2000 || rc == 255) << "the call under way gave " << rc;
        EXPECT_LE(Clock::now() - liveStart, kQuick + kSlack) << "the call under way outlived its limit";
    }

    uint8_t tag = 0x20;
    if (c.endsAtTheLimit) {
        // Calls may fail until the service has ended the state it was left.
        int rc = 0;
        do {
            rc = Call(++tag, 2000ms);
        } while (rc != 2000 && Clock::now() - stored < kClientCallLimit + kSlack);
        EXPECT_EQ(rc, 2000) << "no call answered within one limit";
    } else {
        EXPECT_EQ(Call(++tag, kQuick), 2000) << "the first call after the store";
    }
    for (int i = 0; i < kCallsAfter; ++i) EXPECT_EQ(Call(++tag, kQuick), 2000) << "call " << i << " after it";
}

INSTANTIATE_TEST_SUITE_P(EachWord, StoredWord,
                         ::testing::Combine(::testing::ValuesIn(Cases()),
                                            ::testing::Values(Moment::BetweenCalls, Moment::WhileACallWaits,
                                                              Moment::WhileTheServiceServes,
                                                              Moment::WhileTheServiceAnswers)),
                         CaseName);

}  // namespace
}  // namespace care::test
