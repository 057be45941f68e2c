// The exchange trailer's pieces that keep one exchange from passing for
// another: a claim's stamp, and the service's take of a request and its
// answer, each keyed by the exchange's sequence number.
#include "common/request_block.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/objects/copy_check.h"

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

    StampClaim(trailer, 12, 99, Clock::now());
    StampClaim(trailer, 8, 4321, madeAt);   // the late one
    EXPECT_FALSE(ClaimProcess(trailer, 12));
    EXPECT_FALSE(ClaimMadeAt(trailer, 12)) << "judged from the service's own first look instead";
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
