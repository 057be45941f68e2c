#include "link/link_app.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <tuple>
#include <utility>

#include "common/app_settings.h"
#include "common/object_names.h"
#include "common/request_block.h"
#include "common/result_codes.h"
#include "platform/objects/atomic_raise.h"
#include "platform/objects/coarse_clock.h"
#include "platform/objects/copy_check.h"
#include "platform/objects/process_id.h"
#include "platform/objects/stop_point.h"

namespace care::link {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The answer is awaited in slices: each ends with a look at the ticket, so an
// answer whose event was lost (a service killed between the two) is found.
constexpr milliseconds kAnswerSlice{100};
// A busy block is looked at after a sleep that starts short (busy states
// last microseconds) and grows while it stays busy (a writer stopped or
// gone, which only a time limit ends), so that a long wait costs next to
// no processor time; after the first looks the doorbell is rung once, so an
// idle service clears a state left by a dead writer.
constexpr milliseconds kBusyPollFirst{1};
constexpr milliseconds kBusyPollLongest{16};
constexpr milliseconds kBusyRing{5};
// How long past its time limit a client waits for an answer that the
// service is writing at that moment, in short looks: a service that goes on
// writing for longer is stopped or gone, and the answer is lost (255).
constexpr milliseconds kAnswerGrace{50};
constexpr milliseconds kGraceLook{5};
// How long the answer is watched for before the client sleeps: a few times
// what the service takes for a request that moves 32 KiB.
constexpr std::chrono::microseconds kAnswerSpin{100};

// Clients calling back to back hold the client mutex in turns of many
// calls: a hand-over costs a wake-up and a context switch, as much as a
// hundred exchanges of a client and a service that watch the block for
// each other, so it comes once per turn, ahead of time, instead of once
// per call; a turn of a few times that keeps eight clients calling at once
// above half of what one client gets alone. Turns are counted in calls, so
// every client gets as many as the others whatever its exchanges cost; the
// time limit bounds the wait of the others behind slow calls (2 ms a turn)
// and behind a client that stops calling within its turn.
constexpr uint32_t kClientTurnLocks = 256;
constexpr std::chrono::microseconds kClientTurnLongest{2000};

// A request is copied into the block in slices of this size, the claim
// looked at before each.
constexpr std::size_t kFillSlice = 64 * 1024;
// Answers up to this size are checked through a copy on the stack.
constexpr std::size_t kSmallAnswer = 4096;
// An attempt's outcome besides the result codes: the service refused the
// request as torn and did nothing with it, so it may be sent again.
constexpr int kTorn = -1;

// The end of the time limit of this thread's exchanges under the client
// mutex.
thread_local Clock::time_point callDeadline = Clock::time_point::max();

// The end of this thread's exported call (its CallTimer); none outside one.
Clock::time_point CallEnd() {
    const platform::WaitBound* call = platform::WaitBound::Current();
    return call ? call->Deadline() : Clock::time_point::max();
}

// What is left until `deadline`, rounded up: a wait of it ends at the
// deadline, not in a spin through its last millisecond.
milliseconds Left(Clock::time_point deadline) {
    const auto now = Clock::now();
    return now < deadline ? std::chrono::ceil<milliseconds>(deadline - now) : milliseconds(0);
}

// Makes the block ours: closes any exchange still open in it (a client that
// gave up, died or ran out of time) once nobody writes it and no live
// exchange owns it, and marks it as being filled by this process. A busy
// state whose writer was stopped or went away a whole time limit ago is
// closed too. False when it stayed busy past the deadline.
bool ClaimBlock(RequestBlockTrailer& trailer, platform::NamedEvent& doorbell, Clock::time_point deadline,
                uint64_t& mine) {
    const auto start = Clock::now();
    bool rang = false;
    auto pause = kBusyPollFirst;
    BusyWatch watch;
    for (;;) {
        uint64_t t = trailer.ticket.load();
        if (BusyLeftBehind(trailer, t, watch)) {
            trailer.ticket.compare_exchange_strong(t, ticket::Sequence(t) | ticket::kClosed);
            continue;
        }
        if ((t & ticket::kAnswering) || LiveExchangeOwns(trailer, t)) {
            const auto now = Clock::now();
            if (now >= deadline) return false;
            if (!rang && now - start >= kBusyRing) {
                doorbell.Set();
                rang = true;
            }
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, kBusyPollLongest);
            continue;
        }
        if (trailer.ticket.compare_exchange_weak(t, ticket::Next(t) | ticket::kFilling)) {
            mine = ticket::Next(t);
            if (SequenceUsed(trailer, mine)) {
                // Closed unused, and the next one claimed: the service
                // would take a request under it for one already served.
                uint64_t filling = mine | ticket::kFilling;
                trailer.ticket.compare_exchange_strong(filling, mine | ticket::kClosed);
                continue;
            }
            platform::StopPoint("exchange/claimed");
            // Only now that the claim is ours: a client that loses the race
            // stamps nobody's, and one that wakes after its claim was taken
            // back leaves a later claim's stamp as it is.
            StampClaim(trailer, mine, platform::CurrentProcessId(), Clock::now());
            trailer.clientCpu.store(platform::CurrentCpu(), std::memory_order_relaxed);
            return true;
        }
    }
}

// A client that finds it lost its claim after writing into the block may
// have written the block's first `end` bytes over whatever exchange owns it
// now. Said so in the trailer, the service clears them once none does; the
// doorbell makes it look.
void NoteLateWrite(RequestBlockTrailer& trailer, platform::NamedEvent& doorbell, std::size_t end) {
    if (end == 0) return;
    platform::RaiseTo(trailer.lateEnd, static_cast<uint32_t>(end));
    doorbell.Set();
}

// Copies the request (the parts, then zeros up to `size`) into the block
// behind our claim, each slice only while the claim is still ours, with its
// check computed from our own bytes on the way, and commits the two with our
// ticket. False when the claim was taken back meanwhile (we were silent too
// long): nothing of ours is sent then, and what we may have written over the
// next exchange is reported.
bool FillAndCommit(RequestBlockTrailer& trailer, std::span<std::byte> block, platform::NamedEvent& doorbell,
                   std::span<const std::span<const std::byte>> parts, std::size_t size, uint64_t mine) {
    platform::CopyCheck check(RequestSeed(mine));
    std::byte* const start = block.data();
    std::byte* at = start;
    // A client that wakes here long after its claim was taken back writes
    // the slice it was in, and no more.
    const auto slice = [&](std::size_t n, auto&& copy) {
        if (trailer.ticket.load() != (mine | ticket::kFilling)) return false;
        platform::StopPoint("exchange/filling");
        copy(at, n);
        at += n;
        return true;
    };
    bool ours = true;
    for (const auto& part : parts) {
        for (std::size_t done = 0; ours && done < part.size(); done += kFillSlice) {
            const std::byte* from = part.data() + done;
            ours = slice(std::min(kFillSlice, part.size() - done),
                         [&](std::byte* to, std::size_t n) { check.Copy(to, from, n); });
        }
    }
    const auto zeros = [&](std::byte* to, std::size_t n) { check.ZeroIn(to, n); };
    for (std::byte* end = start + size; ours && at < end;) ours = slice(std::min<std::size_t>(kFillSlice, end - at), zeros);
    platform::StopPoint("exchange/filled");
    if (ours) {
        // A late client storing its own over these makes this request torn
        // (refused and sent again), never taken for another.
        // Published by the ticket's move below.
        trailer.requestLength.store(static_cast<uint32_t>(size), std::memory_order_relaxed);
        trailer.requestCheck.store(check.Finish(), std::memory_order_relaxed);
        uint64_t filling = mine | ticket::kFilling;
        if (trailer.ticket.compare_exchange_strong(filling, mine)) return true;
    }
    NoteLateWrite(trailer, doorbell, static_cast<std::size_t>(at - start));
    return false;
}

// Copies the record's bytes from `offset` on, `n` of them, out of the parts
// (zeros past the last) to `to`, which may be the parts' own memory.
void CopyFromParts(std::span<const std::span<const std::byte>> parts, std::size_t offset, std::byte* to,
                   std::size_t n) {
    for (const auto& part : parts) {
        if (n == 0) return;
        if (offset >= part.size()) {
            offset -= part.size();
            continue;
        }
        const std::size_t k = std::min(n, part.size() - offset);
        if (part.data() + offset != to) std::memmove(to, part.data() + offset, k);
        to += k, n -= k, offset = 0;
    }
    std::memset(to, 0, n);
}

// Takes our answer out of the block through a private copy, kept only when
// it gives the check that the service wrote with it: an answer torn by a
// late writer, or another exchange's, is a lost one (255), never taken. The
// record's bytes past what the service wrote come from our own request.
int TakeAnswer(RequestBlockTrailer& trailer, std::span<const std::byte> block, uint64_t mine,
               std::span<const std::span<const std::byte>> parts, std::size_t size, void* answer,
               std::size_t answerSize) {
    platform::StopPoint("exchange/answer");
    // Stored before `answered`, which we saw.
    const std::size_t length = trailer.answerLength.load(std::memory_order_relaxed);
    const uint64_t written = trailer.answerCheck.load(std::memory_order_relaxed);
    int r = result::kRefused;
    std::unique_ptr<std::byte[]> heap;
    std::byte small[kSmallAnswer];
    std::byte* copy = small;
    if (length > sizeof small) {
        heap.reset(new (std::nothrow) std::byte[length]);
        copy = heap.get();
    }
    if (copy && length >= sizeof(_SSD_REQUEST) && length <= size) {
        platform::CopyCheck check(AnswerSeed(mine));
        check.Copy(copy, block.data(), length);
        if (check.Finish() == written) {
            auto* out = static_cast<std::byte*>(answer);
            std::memcpy(out, copy, std::min(length, answerSize));
            if (answerSize > length) CopyFromParts(parts, length, out + length, answerSize - length);
            r = result::kServiceOk;
        }
    }
    // Done with the block: the service may clear it now.
    MarkTaken(trailer, mine);
    return r;
}

bool Answered(const RequestBlockTrailer& trailer, uint64_t mine) {
    return trailer.answered.load() == mine && trailer.ticket.load() == mine;
}

// At the deadline: closes our exchange unless the service is writing into
// the block for it at that moment; then its answer is waited for a short
// grace, asleep. True when the answer is in the block. A client that leaves
// an exchange it could not close says it is done with it, so the service
// neither carries out a request whose client has gone nor keeps the block
// for an answer nobody takes.
bool GiveUp(RequestBlockTrailer& trailer, platform::NamedEvent& answer, uint64_t mine) {
    const auto graceEnd = Clock::now() + kAnswerGrace;
    for (;;) {
        if (Answered(trailer, mine)) return true;
        uint64_t expected = mine;
        if (trailer.ticket.compare_exchange_strong(expected, mine | ticket::kClosed)) return false;
        if (expected != (mine | ticket::kAnswering)) return false;
        const auto now = Clock::now();
        if (now >= graceEnd) {
            MarkTaken(trailer, mine);
            return false;
        }
        answer.Wait(std::min(kGraceLook, std::chrono::ceil<milliseconds>(graceEnd - now)));
    }
}

}  // namespace

CZelSSDCtrlApp& CZelSSDCtrlApp::Instance() {
    static CZelSSDCtrlApp app;
    return app;
}

CZelSSDCtrlApp::CZelSSDCtrlApp() : answerSpin_(kAnswerSpin) {}

// Read on every call, against a limit of seconds: the coarse clock does.
CallTimer::CallTimer(milliseconds limit) : bound_(platform::CoarseNow() + limit) {}

platform::NamedMutex* CZelSSDCtrlApp::ClientMutex(Clock::time_point deadline) {
    return clientMutex_.Get(deadline, [&] {
        const platform::WaitBound bound(deadline);
        auto m = platform::NamedMutex::Open(names::kClientMutex);
        if (!m) m = platform::NamedMutex::Create(names::kClientMutex, false);
        if (m) {
            m->SetTurns(kClientTurnLocks, kClientTurnLongest);
            // A call ends within its time limit: a holder that has not
            // locked again for that long is stopped or stuck, and the next
            // client takes its turn (the block's ticket keeps the two
            // exchanges apart).
            m->SetHoldLimit(kClientCallLimit);
        }
        return m;
    });
}

bool CZelSSDCtrlApp::LockClient(milliseconds limit) {
    const auto now = Clock::now();
    const auto deadline = std::min(now + limit, CallEnd());
    platform::NamedMutex* mutex = ClientMutex(deadline);
    if (!mutex) return false;
    callDeadline = deadline;
    const auto r = mutex->Lock(std::chrono::ceil<milliseconds>(std::max(deadline - Clock::now(), Clock::duration(0))));
    const bool locked = r == platform::WaitResult::Signaled || r == platform::WaitResult::Abandoned;
    if (!locked) callDeadline = Clock::time_point::max();
    return locked;
}

void CZelSSDCtrlApp::UnlockClient() {
    callDeadline = Clock::time_point::max();
    if (HasClientMutex()) clientMutex_->Unlock();
}

CZelSSDCtrlApp::ServiceObjects* CZelSSDCtrlApp::Connect() {
    // The worker that served before still does: its doorbell and block are
    // these, whatever the settings file says meanwhile (a service renamed
    // runs anew, and its worker is another).
    const auto worker = [](const ServiceObjects& o) {
        const auto& trailer = TrailerOf(o.block.Bytes());
        return std::pair(platform::LifeMarkHolder(trailer.serviceLife), trailer.serviceStarts.load());
    };
    if (objects_ && objects_->worker != 0 && worker(*objects_) == std::pair(objects_->worker, objects_->workerStart))
        return &*objects_;

    // Looked up by name: the settings reader keeps the file's values until
    // the file changes.
    const std::string service = GetAppIniString("ServiceName");
    if (objects_ && (objects_->serviceName != service || !objects_->doorbell.StillExists())) objects_.reset();
    if (!objects_) {
        // The service is gone or was started anew: open its objects again,
        // in the exchange's order (doorbell, answer event, block).
        auto doorbell = platform::NamedEvent::Watch(names::RequestEventName(service));
        if (!doorbell) return nullptr;
        auto answer = platform::NamedEvent::Create(names::AnswerEventName(service), false, false);
        if (!answer) return nullptr;
        auto block = platform::NamedMapping::Open(names::RequestBlockName(service));
        if (!block || block->Bytes().size() < kRequestMappingSize) return nullptr;
        objects_.emplace(ServiceObjects{service, std::move(*doorbell), std::move(*answer), std::move(*block)});
    }
    // The worker is trusted from now on only when the same one served on
    // both sides of a look at the doorbell.
    const auto before = worker(*objects_);
    objects_->worker = 0;
    if (before.first != 0 && objects_->doorbell.StillExists() && worker(*objects_) == before)
        std::tie(objects_->worker, objects_->workerStart) = before;
    return &*objects_;
}

int CZelSSDCtrlApp::Exchange(void* record, std::size_t size, milliseconds timeout) {
    const std::span<const std::byte> whole(static_cast<const std::byte*>(record), size);
    return Exchange(std::span(&whole, 1), size, record, size, timeout);
}

int CZelSSDCtrlApp::Exchange(std::span<const std::span<const std::byte>> parts, std::size_t size, void* answer,
                             std::size_t answerSize, milliseconds timeout) {
    // Within the call's limit also when it runs without the client mutex.
    const auto deadline = std::min({Clock::now() + timeout, callDeadline, CallEnd()});
    // Another thread of this process that runs without the client mutex too
    // may hold the objects for its whole exchange: waited for within our
    // own limit only.
    std::unique_lock guard(objectsMutex_, std::defer_lock);
    if (!guard.try_lock_until(deadline)) return result::kRefused;
    ServiceObjects* objects = Connect();
    if (!objects) return result::kServiceNotRunning;
    std::size_t given = 0;
    for (const auto& part : parts) given += part.size();
    if (size < sizeof(_SSD_REQUEST) || size > kRequestBlockSize || given > size || answerSize > size)
        return result::kRefused;

    // A call whose time went on waiting for its turn sends nothing.
    if (Clock::now() >= deadline) return result::kRefused;
    // A request refused as torn was not acted on: sent once more.
    int r = Attempt(*objects, parts, size, answer, answerSize, deadline);
    if (r == kTorn) r = Attempt(*objects, parts, size, answer, answerSize, deadline);
    if (r == kTorn) r = result::kRefused;
    // A call that failed has the service looked up again next time: what
    // went wrong may be the service itself.
    if (r != result::kServiceOk) Distrust();
    return r;
}

int CZelSSDCtrlApp::Attempt(ServiceObjects& objects, std::span<const std::span<const std::byte>> parts,
                            std::size_t size, void* answer, std::size_t answerSize, Clock::time_point deadline) {
    auto bytes = objects.block.Bytes();
    auto& trailer = TrailerOf(bytes);
    uint64_t mine = 0;
    if (!ClaimBlock(trailer, objects.doorbell, deadline, mine)) return result::kRefused;
    if (!FillAndCommit(trailer, bytes, objects.doorbell, parts, size, mine)) return result::kRefused;
    objects.doorbell.Set();

    // A service awake on another CPU answers a short request within
    // microseconds, sooner than a sleep on the answer event would end.
    const bool spun = answerSpin_.Wait([&] { return Answered(trailer, mine); }, trailer.serviceCpu.load());
    while (!spun) {
        objects.answer.Wait(std::min(Left(deadline), kAnswerSlice));
        // Also a signal meant for an earlier exchange ends a slice: only
        // our own ticket counts.
        if (Answered(trailer, mine)) break;
        // Closed by the service: refused as torn (a late client wrote into
        // it) with nothing done, or found torn otherwise; no answer comes.
        const uint64_t t = trailer.ticket.load();
        if (t != mine && t != (mine | ticket::kAnswering))
            return trailer.refused.load() == mine ? kTorn : result::kRefused;
        if (Clock::now() >= deadline) {
            if (!GiveUp(trailer, objects.answer, mine)) return result::kRefused;
            break;
        }
    }
    objects.answer.Reset();
    return TakeAnswer(trailer, bytes, mine, parts, size, answer, answerSize);
}

}  // namespace care::link
