#include "common/request_block.h"

#include <string.h>

#include <algorithm>

#include "platform/objects/atomic_raise.h"
#include "platform/objects/coarse_clock.h"
#include "platform/objects/copy_check.h"
#include "platform/objects/process_id.h"
#include "platform/objects/stop_point.h"

namespace care {

namespace {

using Clock = std::chrono::steady_clock;

// The exchange count of a sequence number (62 bits), as the words hold it.
uint64_t Count(uint64_t seq) { return ticket::Sequence(seq) >> 2; }

// A claim's word: the low 32 bits of its sequence number (counted in
// exchanges) above a 32-bit value.
uint64_t Stamped(uint64_t seq, uint32_t value) { return Count(seq) << 32 | value; }
std::optional<uint32_t> StampedValue(uint64_t word, uint64_t seq) {
    if ((word >> 32) != (Count(seq) & 0xFFFFFFFFu)) return std::nullopt;
    return static_cast<uint32_t>(word);
}

// Whether a word that names exchange `held` (the low `bits` bits of its
// count) names one made after `mine` and no later than the ticket's (`now`),
// counted round the wrap: an exchange that really came since. A value ahead
// of the ticket was written for no exchange and counts for nothing.
bool RealLater(uint64_t held, uint64_t mine, uint64_t now, unsigned bits) {
    const unsigned shift = 64 - bits;
    const auto ahead = [&](uint64_t a, uint64_t b) { return static_cast<int64_t>((a - b) << shift) >> shift; };
    return ahead(held, mine) > 0 && ahead(held, now) <= 0;
}

// Stores a stamp unless the word holds a later exchange's already.
void StoreUnlessLater(const RequestBlockTrailer& trailer, std::atomic<uint64_t>& word, uint64_t stamp) {
    uint64_t seen = word.load();
    while (!RealLater(seen >> 32, stamp >> 32, Count(trailer.ticket.load()), 32) &&
           !word.compare_exchange_weak(seen, stamp)) {
    }
}

// Stamped times in milliseconds of the steady clock, modulo 2^32: ages up
// to 49 days read right, and a claim or a busy mark lives for seconds.
uint32_t Millis(Clock::time_point t) {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

std::optional<Clock::time_point> StampedTime(uint64_t word, uint64_t seq) {
    const auto stamp = StampedValue(word, seq);
    if (!stamp) return std::nullopt;
    const auto now = Clock::now();
    return now - std::chrono::milliseconds(static_cast<uint32_t>(Millis(now) - *stamp));
}

}  // namespace

void StampClaim(RequestBlockTrailer& trailer, uint64_t seq, int32_t pid, Clock::time_point madeAt) {
    StoreUnlessLater(trailer, trailer.claimProcess, Stamped(seq, static_cast<uint32_t>(pid)));
    StoreUnlessLater(trailer, trailer.claimTime, Stamped(seq, Millis(madeAt)));
}

std::optional<int32_t> ClaimProcess(const RequestBlockTrailer& trailer, uint64_t seq) {
    const auto pid = StampedValue(trailer.claimProcess.load(), seq);
    if (!pid) return std::nullopt;
    return static_cast<int32_t>(*pid);
}

std::optional<Clock::time_point> ClaimMadeAt(const RequestBlockTrailer& trailer, uint64_t seq) {
    return StampedTime(trailer.claimTime.load(), seq);
}

void StampBusy(RequestBlockTrailer& trailer, uint64_t seq, int32_t tid, Clock::time_point madeAt) {
    // Published by the mark that follows them.
    trailer.busyWorker.store(Stamped(seq, static_cast<uint32_t>(tid)), std::memory_order_relaxed);
    trailer.busyTime.store(Stamped(seq, Millis(madeAt)), std::memory_order_relaxed);
}

bool HoldBusy(RequestBlockTrailer& trailer, uint64_t t, const char* window) {
    // Stamped before the mark: only this thread marks the block, so the
    // stamps a claim reads beside a busy mark are of that mark. The time is
    // judged against a limit of seconds.
    StampBusy(trailer, t, platform::CurrentThreadId(), platform::CoarseNow());
    uint64_t expected = t;
    if (!trailer.ticket.compare_exchange_strong(expected, ticket::Sequence(t) | ticket::kAnswering)) return false;
    platform::StopPoint(window);
    return true;
}

bool EndBusy(RequestBlockTrailer& trailer, uint64_t t, uint64_t next, std::size_t wrote) {
    uint64_t busy = ticket::Sequence(t) | ticket::kAnswering;
    if (trailer.ticket.compare_exchange_strong(busy, next)) return true;
    if (wrote != 0) platform::RaiseTo(trailer.lateEnd, static_cast<uint32_t>(std::min<std::size_t>(wrote, kRequestBlockSize)));
    return false;
}

bool BusyLeftBehind(const RequestBlockTrailer& trailer, uint64_t t, BusyWatch& watch) {
    // A look that does not find the writer stopped ends the stretch.
    const auto notLeft = [&] {
        watch.Reset();
        return false;
    };
    if ((t & ticket::kFlags) != ticket::kAnswering) return notLeft();
    const auto worker = StampedValue(trailer.busyWorker.load(), t);
    const auto since = StampedTime(trailer.busyTime.load(), t);
    if (!worker || !since || Clock::now() - *since < kClientCallLimit) return notLeft();
    const auto tid = static_cast<int32_t>(*worker);
    // Gone, or no longer the one that serves: known from one look at the
    // mark, which the kernel keeps.
    if (platform::LifeMarkHolder(trailer.serviceLife) != tid) return true;
    return watch.Look(tid, Clock::now()) >= kBusyStoppedGrace;
}

void MarkTaken(RequestBlockTrailer& trailer, uint64_t seq) {
    const uint64_t mine = ticket::Sequence(seq);
    uint64_t seen = trailer.taken.load();
    while (seen != mine && !RealLater(Count(seen), Count(mine), Count(trailer.ticket.load()), 62) &&
           !trailer.taken.compare_exchange_weak(seen, mine)) {
    }
    // Said twice: the claim's stamp names nobody from now on. A value stored
    // over either word alone leaves the exchange ended.
    uint64_t claim = trailer.claimProcess.load();
    while (StampedValue(claim, mine).value_or(0) != 0 &&
           !trailer.claimProcess.compare_exchange_weak(claim, Stamped(mine, 0))) {
    }
}

bool LiveExchangeOwns(const RequestBlockTrailer& trailer, uint64_t t) {
    const uint64_t seq = ticket::Sequence(t);
    if ((t & ticket::kFlags) != 0 || seq == 0) return false;
    // Its client is done with it: whatever the other words say.
    if (Taken(trailer, seq)) return false;
    const auto pid = ClaimProcess(trailer, seq);
    const auto madeAt = ClaimMadeAt(trailer, seq);
    return pid && madeAt && Clock::now() - *madeAt < kClientCallLimit && platform::ProcessAlive(*pid);
}

std::optional<std::size_t> TakeRequest(std::span<std::byte> mapping, uint64_t t, std::byte* record) {
    const auto& trailer = TrailerOf(mapping);
    // Stored before the ticket that the caller read.
    const std::size_t length = trailer.requestLength.load(std::memory_order_relaxed);
    const uint64_t committed = trailer.requestCheck.load(std::memory_order_relaxed);
    if (length < sizeof(_SSD_REQUEST) || length > kRequestBlockSize) return std::nullopt;
    platform::CopyCheck check(RequestSeed(t));
    check.Copy(record, mapping.data(), length);
    if (check.Finish() != committed) return std::nullopt;
    return length;
}

bool RefuseRequest(std::span<std::byte> mapping, uint64_t t) {
    auto& trailer = TrailerOf(mapping);
    if (!HoldBusy(trailer, t, "block/refusing")) return false;
    // What the block holds is nobody's request now; a password among it goes.
    const std::size_t length = std::clamp<std::size_t>(trailer.requestLength.load(), 64, kRequestBlockSize);
    explicit_bzero(mapping.data(), length);
    trailer.refused.store(ticket::Sequence(t));
    return EndBusy(trailer, t, ticket::Sequence(t) | ticket::kClosed, length);
}

bool PutAnswer(std::span<std::byte> mapping, uint64_t t, std::span<const std::byte> answer) {
    auto& trailer = TrailerOf(mapping);
    if (!HoldBusy(trailer, t, "block/answering")) return false;
    platform::CopyCheck check(AnswerSeed(t));
    check.Copy(mapping.data(), answer.data(), answer.size());
    // Published by the end of the busy state below.
    trailer.answerLength.store(static_cast<uint32_t>(answer.size()), std::memory_order_relaxed);
    trailer.answerCheck.store(check.Finish(), std::memory_order_relaxed);
    trailer.answered.store(ticket::Sequence(t));
    return EndBusy(trailer, t, t, answer.size());
}

}  // namespace care
