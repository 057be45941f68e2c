// The shared request block: the request record at its start (up to 1 MiB)
// and, after those bytes, a small exchange trailer that tags each exchange.
//
// The tag keeps a late answer away from the next client: after a client's
// time-out the client mutex is released while the service may still be
// working on the old request. The trailer's ticket says which exchange owns
// the block; the service writes an answer only while the ticket still names
// the request it served, and a client accepts only the answer to its own
// ticket. The record's own format is untouched.
//
// A client that lost its turn while stopped may still write into the block
// when it wakes (a copy it had begun), whatever the block holds then. So
// neither side trusts the bytes of the block: the client commits a check
// value of its request together with its ticket, computed from its own
// private bytes, and the service acts only on a private copy that gives that
// check; the service writes a check of its answer with it, and the client
// takes only a private copy that gives that check. Both checks are seeded by
// the exchange's sequence number, so nothing written for one exchange passes
// for another's. A torn request is refused untouched (the client sends it
// once more); a torn answer is a lost one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/ssd_request.h"
#include "platform/objects/life_mark.h"
#include "platform/objects/process_id.h"

namespace care {

struct RequestBlockTrailer {
    // Sequence number << 2 | flags of the exchange that owns the block.
    std::atomic<uint64_t> ticket;
    // The service's busy mark (see HoldBusy): the worker thread that made it
    // and when, each word carrying the exchange's sequence number, so that
    // a claim can tell a busy state left by a service that was stopped or
    // went away from one that ends in moments. Beside the ticket: stored
    // with it, they cost no other shared line.
    std::atomic<uint64_t> busyWorker;
    std::atomic<uint64_t> busyTime;
    // Ticket (without flags) of the last answer written into the block.
    std::atomic<uint64_t> answered;
    // The request as its client committed it, stored before the ticket
    // leaves the filling state: its length in bytes and its check.
    std::atomic<uint64_t> requestCheck;
    std::atomic<uint32_t> requestLength;
    // The answer as the service wrote it (before `answered`): the length of
    // the record's first bytes it holds, and their check.
    std::atomic<uint32_t> answerLength;
    std::atomic<uint64_t> answerCheck;
    // Sequence of the last request the service refused as torn, having done
    // nothing with it.
    std::atomic<uint64_t> refused;
    // Sequence of the last exchange whose client is done with it (took its
    // answer or gave up); see MarkTaken.
    std::atomic<uint64_t> taken;
    // The claim of the block (see StampClaim): the client process that made
    // it and when, so that the service can clear what a client that died
    // while filling left behind, and judge a claim left silent from when it
    // was made (a client stopped while filling holds the others back for one
    // time limit only). Each word carries its claim's sequence number, so
    // that a client that wakes late and stores its own cannot pass them off
    // as the claim of another.
    std::atomic<uint64_t> claimProcess;
    std::atomic<uint64_t> claimTime;
    // CPUs the client and the service last ran on (-1 unknown). Each side
    // watches the block for a moment instead of sleeping only while the
    // other runs on another CPU (see platform/objects/spin_wait.h).
    std::atomic<int32_t> clientCpu;
    std::atomic<int32_t> serviceCpu;
    // The end of what clients that found they had lost their claim may have
    // written into the block (0: nothing since the service last cleared
    // it). The service zeroes that much once no exchange owns the block.
    std::atomic<uint32_t> lateEnd;
    // Held by the service's worker thread while it serves, and counted up
    // each time a worker starts: a client that found the service running
    // keeps using the objects it opened for as long as the same worker holds
    // the mark, without looking the service up again per request.
    platform::LifeMark serviceLife;
    std::atomic<uint64_t> serviceStarts;
};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free);
static_assert(sizeof(RequestBlockTrailer) <= 4096, "the trailer fits its page after the record area");

// Ticket states, by the two flag bits: none, a request waits (or was
// answered, when `answered` says so); kAnswering, the service is writing
// the block; kClosed, nobody may answer; kFilling, a client copies its
// request in. Both busy states (bit 0) keep other writers out.
//
// Sequence numbers run on past the top of the word and start again at 4: 0
// is no exchange's (a word that says 0 says "none yet"). So no word of the
// trailer is ever compared by size alone: each is read against the sequence
// of the exchange it is meant for, and "later" is counted round the wrap.
namespace ticket {
inline constexpr uint64_t kAnswering = 1;
inline constexpr uint64_t kClosed = 2;
inline constexpr uint64_t kFilling = 3;
inline constexpr uint64_t kFlags = 3;
inline constexpr uint64_t Sequence(uint64_t t) { return t & ~kFlags; }
inline constexpr uint64_t Next(uint64_t t) { return Sequence(t) + 4 == 0 ? 4 : Sequence(t) + 4; }
}  // namespace ticket

// A client's whole time limit for one call. A client that claimed the block
// and stays silent this long (stopped, or never meaning to finish) loses
// its claim, as a dead one does at once.
inline constexpr std::chrono::milliseconds kClientCallLimit{30000};

// Bytes of the named mapping: the record area and one page for the trailer.
inline constexpr std::size_t kRequestMappingSize = kRequestBlockSize + 4096;

inline RequestBlockTrailer& TrailerOf(std::span<std::byte> mapping) {
    return *reinterpret_cast<RequestBlockTrailer*>(mapping.data() + kRequestBlockSize);
}

// Marks the block busy (answering) for ticket `t`, which nobody claims or
// closes meanwhile; false when `t` no longer owns the block. The service's
// worker alone does this, stamping the mark with itself and the time first,
// and ends it with EndBusy. `window` names the moment (a stop point, see
// platform/objects/stop_point.h) reached once the block is busy.
bool HoldBusy(RequestBlockTrailer& trailer, uint64_t t, const char* window);
// The stamps of a busy mark of exchange `seq`: made by worker thread `tid`
// at `madeAt`.
void StampBusy(RequestBlockTrailer& trailer, uint64_t seq, int32_t tid, std::chrono::steady_clock::time_point madeAt);
// Ends the busy state that HoldBusy marked for `t`, the block going on at
// ticket `next`. False when the busy state was taken from the service
// meanwhile (it was stopped past a client's time limit and a claim closed
// it, see BusyLeftBehind): what it wrote, the block's first `wrote` bytes,
// may then lie under another exchange and is noted as a late write.
bool EndBusy(RequestBlockTrailer& trailer, uint64_t t, uint64_t next, std::size_t wrote);
// Whether the block, busy at ticket `t`, was left so by its writer: marked
// for longer than a client's time limit by a worker that is stopped (a
// debugger holds it, say), gone, or no longer the one that serves. A claim
// may then close it. A busy mark that says nothing of its writer is left to
// the service to clear, as is a writer that merely runs slowly.
//
// A writer that still serves is judged stopped only when it was seen so at
// every look for kBusyStoppedGrace and did not run in between: a live one
// traced by a debugger shows stopped at each of its system calls. It is
// that thread alone that is looked at, the others of the service being
// free to run: only the thread that made the mark ends it. `watch` carries
// those looks from one call to the next (one per claim).
using BusyWatch = platform::StoppedStretch;
inline constexpr std::chrono::milliseconds kBusyStoppedGrace{250};
bool BusyLeftBehind(const RequestBlockTrailer& trailer, uint64_t t, BusyWatch& watch);

// Seeds of the checks of the request and of the answer of exchange `seq`.
inline constexpr uint64_t RequestSeed(uint64_t seq) { return ticket::Sequence(seq) ^ 0x5245515545535400ull; }
inline constexpr uint64_t AnswerSeed(uint64_t seq) { return ticket::Sequence(seq) ^ 0x414E535745520000ull; }

// Stamps the claim of exchange `seq` with the process that made it and when.
// Called by the claiming client only once the claim is its own (after the
// ticket moved to filling), so a client that lost the race stores nothing.
// A stamp never replaces one of a later claim: a client that wakes after
// its claim was taken back and another made leaves that one's stamp as it is.
void StampClaim(RequestBlockTrailer& trailer, uint64_t seq, int32_t pid, std::chrono::steady_clock::time_point madeAt);
// What the stamp of exchange `seq` says; nullopt while the block holds no
// stamp of that claim (not stored yet, or overwritten by a late client).
std::optional<int32_t> ClaimProcess(const RequestBlockTrailer& trailer, uint64_t seq);
std::optional<std::chrono::steady_clock::time_point> ClaimMadeAt(const RequestBlockTrailer& trailer, uint64_t seq);

// Records that the client of exchange `seq` is done with it: it took its
// answer, or gave up. `taken` then names `seq` unless it already names an
// exchange made since (a client that wakes late never hides a later one's
// mark); a value that no exchange up to the ticket can have written is
// replaced. The claim's stamp of `seq` then names no process.
void MarkTaken(RequestBlockTrailer& trailer, uint64_t seq);
// Whether an answer, a refusal or a client's mark names sequence `seq`
// already: a claim that finds so made its claim on a ticket that was set
// back, under a sequence used before, and takes the next one instead.
inline bool SequenceUsed(const RequestBlockTrailer& trailer, uint64_t seq) {
    const uint64_t s = ticket::Sequence(seq);
    return trailer.answered.load() == s || trailer.refused.load() == s || trailer.taken.load() == s;
}
// Whether the client of exchange `seq` said it is done with it.
inline bool Taken(const RequestBlockTrailer& trailer, uint64_t seq) {
    return trailer.taken.load() == ticket::Sequence(seq);
}

// Whether a live exchange owns the block at ticket `t`: its request waits
// unanswered or its answer waits untaken, and its client is alive and
// within its time limit. A new claim waits for it, so that a client that
// believes it holds the turn after it lost it cannot cut a live exchange.
bool LiveExchangeOwns(const RequestBlockTrailer& trailer, uint64_t t);

// The service's side of one exchange, `t` being the ticket of a request
// that waits:
// - Copies the request out of the block into `record` (room for
//   kRequestBlockSize bytes) and checks the copy against what its client
//   committed. Its length, or nullopt when the copy is torn or foreign.
std::optional<std::size_t> TakeRequest(std::span<std::byte> mapping, uint64_t t, std::byte* record);
// - Refuses it (torn): clears the request's bytes from the block, records
//   the refusal and closes the exchange. False when `t` no longer owns the
//   block (nothing is touched then).
bool RefuseRequest(std::span<std::byte> mapping, uint64_t t);
// - Writes `answer` (the record's first bytes) with its check into the
//   block, while `t` still owns it. False when it no longer does.
bool PutAnswer(std::span<std::byte> mapping, uint64_t t, std::span<const std::byte> answer);

}  // namespace care
