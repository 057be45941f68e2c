// The exchange trailer's pieces that keep one exchange from passing for
// another: a claim's stamp, and the service's take of a request and its
// answer, each keyed by the exchange's sequence number.
#include "common/request_block.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/objects/copy_check.h"
#include "platform/objects/life_mark.h"
#include "support/child_process.h"
#include "support/run_tool.h"
#include "support/service_process.h"

namespace care {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A block of the mapping's size in private memory.
struct Block {
    std::unique_ptr<std::byte[]> bytes{new std::byte[kRequestMappingSize]()};
    std::span<std::byte> Span() { return {bytes.get(), kRequestMappingSize}; }
    RequestBlockTrailer& Trailer() { return TrailerOf(Span()); }

    // What a client commits: its bytes, their length and check, its ticket.
    void Commit(uint64_t seq, const std::vector<std::byte>& record) {
        platform::CopyCheck check(RequestSeed(seq));
        check.Copy(bytes.get(), record.data(), record.size());
        Trailer().requestLength.store(static_cast<uint32_t>(record.size()));
        Trailer().requestCheck.store(check.Finish());
        Trailer().ticket.store(seq);
    }
};

// The process that traces `pid` (TracerPid in /proc), 0 when none does.
int TracerOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("TracerPid:", 0) == 0) return std::stoi(line.substr(10));
    return 0;
}

std::vector<std::byte> Record(std::size_t size, uint8_t fill) {
    std::vector<std::byte> r(size, std::byte{fill});
    const _SSD_REQUEST header{5, 2000, static_cast<uint32_t>(size)};
    std::memcpy(r.data(), &header, sizeof header);
    return r;
}

// A client that stamps late, after its claim was taken back and another
// made, stamps nothing the service reads as the new claim's.
TEST(RequestBlock, AClaimsStampReadsForThatClaimOnly) {
    Block block;
    auto& trailer = block.Trailer();
    EXPECT_FALSE(ClaimProcess(trailer, 8)) << "nothing stamped yet";
    const auto madeAt = Clock::now() - 5s;
    StampClaim(trailer, 8, 4321, madeAt);
    EXPECT_EQ(ClaimProcess(trailer, 8), 4321);
    const auto read = ClaimMadeAt(trailer, 8);
    ASSERT_TRUE(read);
    EXPECT_LE(std::chrono::abs(*read - madeAt), 2ms) << "kept to the millisecond";
    EXPECT_FALSE(ClaimProcess(trailer, 12));
    EXPECT_FALSE(ClaimMadeAt(trailer, 12));

    // A client that wakes after its claim was taken back and another made
    // leaves the new claim's stamp as it is: the new exchange stays owned.
    const auto newMadeAt = Clock::now();
    trailer.ticket.store(12 | ticket::kFilling);
    StampClaim(trailer, 12, getpid(), newMadeAt);
    StampClaim(trailer, 8, 4321, madeAt);   // the late one
    EXPECT_EQ(ClaimProcess(trailer, 12), getpid());
    const auto newRead = ClaimMadeAt(trailer, 12);
    ASSERT_TRUE(newRead);
    EXPECT_LE(std::chrono::abs(*newRead - newMadeAt), 2ms);
    EXPECT_FALSE(ClaimProcess(trailer, 8));
    trailer.ticket.store(12);
    EXPECT_TRUE(LiveExchangeOwns(trailer, 12)) << "its request waits for the service";

    // A stamp of an exchange ahead of the ticket was made for none: the
    // claim at the ticket stamps over it.
    trailer.claimProcess.store(uint64_t{7} << 32 | 99);
    trailer.claimTime.store(uint64_t{7} << 32);
    trailer.ticket.store(16 | ticket::kFilling);
    StampClaim(trailer, 16, getpid(), newMadeAt);
    EXPECT_EQ(ClaimProcess(trailer, 16), getpid());
    EXPECT_TRUE(ClaimMadeAt(trailer, 16));
}

// The client's mark that it is done with an exchange names that exchange
// alone, round the wrap of the sequence: a mark of a later exchange stays,
// and a value that no exchange up to the ticket can have written goes. The
// claim's stamp says it too, so a stray value over the mark alone leaves
// the exchange ended.
TEST(RequestBlock, ADoneMarkNamesItsOwnExchangeOnly) {
    constexpr uint64_t kTop = ~uint64_t{0} - 3;   // the last sequence before the wrap
    struct Case {
        const char* name;
        uint64_t held, ticketNow, mine, after;
    };
    const Case cases[] = {
        {"nothing marked yet", 0, 8, 8, 8},
        {"an earlier exchange's", 4, 8, 8, 8},
        {"a later exchange's (a client marking late)", 12, 12, 8, 12},
        {"ahead of the ticket", 12, 8, 8, 8},
        {"all ones", ~uint64_t{0}, 8, 8, 8},
        {"just below the wrap, ticket past it", kTop, 4, 4, 4},
        {"past the wrap, a client marking late before it", 4, 4, kTop, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Block block;
        auto& trailer = block.Trailer();
        trailer.taken.store(c.held);
        trailer.ticket.store(c.ticketNow);
        StampClaim(trailer, c.mine, getpid(), Clock::now());   // a live client's claim
        MarkTaken(trailer, c.mine);
        EXPECT_EQ(trailer.taken.load(), c.after);
        trailer.taken.store(0);
        EXPECT_FALSE(LiveExchangeOwns(trailer, c.mine)) << "owned again once the mark was overwritten";
    }
    EXPECT_EQ(ticket::Next(kTop), 4u) << "0 names no exchange";
}

// A claim closes a busy state only when its writer left it: marked more
// than a time limit ago by a worker that is stopped (at every look for a
// moment, without running in between), gone or no longer the one serving.
// A slow writer, a live one that a debugger shows stopped at each of its
// system calls, a young mark and a mark of another exchange are waited for.
TEST(RequestBlock, ABusyStateIsLeftBehindOnlyByAStoppedOrGoneWriterPastTheLimit) {
    // The trailer in shared memory, so that a child process can hold the
    // worker's mark in it.
    void* shared = mmap(nullptr, sizeof(RequestBlockTrailer), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto& trailer = *new (shared) RequestBlockTrailer{};
    enum class Worker { Asleep, Stopped, BusyTraced };
    // A worker in a child process: it holds the serving mark and stays
    // asleep, stops itself, or makes system calls under strace.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const auto startWorker = [&](Worker how) {
        auto worker = test::ChildProcess::Fork([&] {
            platform::HoldLifeMark(trailer.serviceLife);
            (void)!write(ready[1], "x", 1);
            if (how == Worker::Stopped) raise(SIGSTOP);
            for (;;) how == Worker::BusyTraced ? (void)getppid() : (void)pause();
            return 0;
        });
        char c;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        if (how == Worker::Stopped) {
            int status = 0;
            EXPECT_EQ(waitpid(worker.Pid(), &status, WUNTRACED), worker.Pid());
        }
        return worker;
    };
    const auto traced = [](pid_t pid) {
        auto tracer = test::ChildProcess::Fork([&] {
            const std::string target = std::to_string(pid);
            const std::string strace = test::ToolPath("strace");
            execl(strace.c_str(), "strace", "-qq", "-o", "/dev/null", "-p", target.c_str(), nullptr);
            return 127;
        });
        EXPECT_TRUE(test::WaitUntil([&] { return TracerOf(pid) != 0; }, 10s)) << "strace never attached";
        return tracer;
    };
    const uint64_t busy = 8 | ticket::kAnswering;
    const auto old = Clock::now() - kClientCallLimit - 1s;
    struct Case {
        const char* name;
        Worker worker;
        bool workerServes;     // still the one holding the serving mark
        bool stampedAtAll;
        bool stampOld;
        uint64_t stampSeq;
        bool leftBehind;
    };
    const Case cases[] = {
        {"a stopped writer, marked a limit ago", Worker::Stopped, true, true, true, 8, true},
        {"a writer no longer serving", Worker::Asleep, false, true, true, 8, true},
        {"a running writer", Worker::Asleep, true, true, true, 8, false},
        {"a live writer that a debugger stops at each system call", Worker::BusyTraced, true, true, true, 8, false},
        {"a stopped writer, marked just now", Worker::Stopped, true, true, false, 8, false},
        {"the stamp of another exchange", Worker::Stopped, true, true, true, 4, false},
        {"no stamp", Worker::Stopped, true, false, true, 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.worker == Worker::BusyTraced && !test::ToolAvailable("strace")) {
            ADD_FAILURE() << "strace is not installed";
            continue;
        }
        auto worker = startWorker(c.worker);
        std::unique_ptr<test::ChildProcess> tracer;
        if (c.worker == Worker::BusyTraced) tracer = std::make_unique<test::ChildProcess>(traced(worker.Pid()));
        trailer.busyWorker.store(0);
        trailer.busyTime.store(0);
        const int32_t writer = c.workerServes ? worker.Pid() : worker.Pid() + 1;
        if (c.stampedAtAll) StampBusy(trailer, c.stampSeq, writer, c.stampOld ? old : Clock::now());
        // A claim's looks, a few milliseconds apart, for a few times the
        // grace: those that should close it do within them, the others never.
        BusyWatch watch;
        bool left = false;
        for (const auto end = Clock::now() + 4 * kBusyStoppedGrace; !left && Clock::now() < end;) {
            left = BusyLeftBehind(trailer, busy, watch);
            std::this_thread::sleep_for(2ms);
        }
        EXPECT_EQ(left, c.leftBehind);
        BusyWatch fresh;
        EXPECT_FALSE(BusyLeftBehind(trailer, 8, fresh)) << "not busy";
        tracer.reset();
    }
    // A writer whose worker is gone altogether: it served, marked the block
    // and ended (killed and reaped).
    auto gone = startWorker(Worker::Asleep);
    StampBusy(trailer, 8, gone.Pid(), old);
    gone.Kill();
    BusyWatch watch;
    EXPECT_TRUE(BusyLeftBehind(trailer, busy, watch));
    close(ready[0]);
    close(ready[1]);
    munmap(shared, sizeof(RequestBlockTrailer));
}

// The service ends its busy state only while it still holds it; one taken
// from it (it was stopped, and a claim closed it) is left as the claim made
// it, and what it wrote meanwhile is noted as a late write.
TEST(RequestBlock, AWriterWhoseBusyStateWasTakenNotesWhatItWrote) {
    Block block;
    auto& trailer = block.Trailer();
    block.Commit(8, Record(40, 0x11));
    ASSERT_TRUE(HoldBusy(trailer, 8, ""));
    EXPECT_FALSE(HoldBusy(trailer, 8, "")) << "one writer at a time";
    EXPECT_EQ(trailer.ticket.load(), 8u | ticket::kAnswering);
    EXPECT_TRUE(EndBusy(trailer, 8, 8, 40));
    EXPECT_EQ(trailer.ticket.load(), 8u);
    EXPECT_EQ(trailer.lateEnd.load(), 0u);

    ASSERT_TRUE(HoldBusy(trailer, 8, ""));
    trailer.ticket.store(8 | ticket::kClosed);   // a claim closed it
    trailer.ticket.store(12 | ticket::kFilling);  // and the next client claimed the block
    EXPECT_FALSE(EndBusy(trailer, 8, 8, 40));
    EXPECT_EQ(trailer.ticket.load(), 12u | ticket::kFilling);
    EXPECT_EQ(trailer.lateEnd.load(), 40u);
}

// A new claim waits while a live exchange owns the block, and only then.
TEST(RequestBlock, ALiveExchangeOwnsTheBlockUntilItsAnswerIsTaken) {
    const int32_t alive = getpid(), gone = 0;
    struct Case {
        const char* name;
        int32_t pid;
        std::chrono::seconds age;
        bool answered, taken;
        uint64_t flags;
        bool owned;
    };
    const Case cases[] = {
        {"its request waits", alive, 0s, false, false, 0, true},
        {"its answer waits", alive, 0s, true, false, 0, true},
        {"its answer was taken", alive, 0s, true, true, 0, false},
        {"its client is gone", gone, 0s, false, false, 0, false},
        {"its client ran out of time", alive, 31s, true, false, 0, false},
        {"closed", alive, 0s, false, false, ticket::kClosed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Block block;
        auto& trailer = block.Trailer();
        trailer.ticket.store(8 | c.flags);
        StampClaim(trailer, 8, c.pid, Clock::now() - c.age);
        if (c.answered) trailer.answered.store(8);
        if (c.taken) trailer.taken.store(8);
        EXPECT_EQ(LiveExchangeOwns(trailer, trailer.ticket.load()), c.owned);
    }
}

TEST(RequestBlock, TheServiceTakesOnlyTheRequestItsClientCommitted) {
    std::vector<std::byte> copy(kRequestBlockSize);
    const auto record = Record(529, 0x11);
    struct Case {
        const char* name;
        std::function<void(Block&)> tear;   // after the commit of exchange 8
        bool taken;
    };
    const Case cases[] = {
        {"as committed", [](Block&) {}, true},
        {"a byte changed", [](Block& b) { b.bytes[300] ^= std::byte{1}; }, false},
        {"another record's head over it",
         [](Block& b) {
             const auto late = Record(32, 0x22);
             std::memcpy(b.bytes.get(), late.data(), late.size());
         },
         false},
        {"the length changed", [](Block& b) { b.Trailer().requestLength.store(528); }, false},
        {"the check of another exchange",
         [&](Block& b) {
             Block other;
             other.Commit(4, record);
             b.Trailer().requestCheck.store(other.Trailer().requestCheck.load());
         },
         false},
        {"a length the block cannot hold", [](Block& b) { b.Trailer().requestLength.store(kRequestBlockSize + 1); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Block block;
        block.Commit(8, record);
        c.tear(block);
        const auto taken = TakeRequest(block.Span(), 8, copy.data());
        EXPECT_EQ(taken.has_value(), c.taken);
        if (taken) {
            EXPECT_EQ(*taken, record.size());
            EXPECT_EQ(std::memcmp(copy.data(), record.data(), record.size()), 0);
        } else {
            // Refused: the bytes go, the exchange is closed and says why.
            ASSERT_TRUE(RefuseRequest(block.Span(), 8));
            EXPECT_EQ(block.bytes[300], std::byte{0});
            EXPECT_EQ(block.Trailer().refused.load(), 8u);
            EXPECT_EQ(block.Trailer().ticket.load(), 8u | ticket::kClosed);
        }
    }
}

TEST(RequestBlock, AnAnswerIsWrittenOnlyWhileItsExchangeOwnsTheBlock) {
    Block block;
    const auto answer = Record(40, 0x33);
    block.Commit(8, Record(40, 0x11));
    block.Trailer().ticket.store(12 | ticket::kFilling);   // the next client claimed it
    EXPECT_FALSE(PutAnswer(block.Span(), 8, answer));
    EXPECT_NE(block.bytes[20], std::byte{0x33});
    EXPECT_FALSE(RefuseRequest(block.Span(), 8));
    EXPECT_EQ(block.bytes[20], std::byte{0x11}) << "nothing touched";

    block.Trailer().ticket.store(8);
    ASSERT_TRUE(PutAnswer(block.Span(), 8, answer));
    auto& trailer = block.Trailer();
    EXPECT_EQ(trailer.answered.load(), 8u);
    EXPECT_EQ(trailer.ticket.load(), 8u);
    EXPECT_EQ(trailer.answerLength.load(), 40u);
    EXPECT_EQ(trailer.answerCheck.load(), platform::CheckOf(answer, AnswerSeed(8)));
    EXPECT_NE(trailer.answerCheck.load(), platform::CheckOf(answer, AnswerSeed(12)));
    EXPECT_NE(trailer.answerCheck.load(), platform::CheckOf(answer, RequestSeed(8)));
}

}  // namespace
}  // namespace care
