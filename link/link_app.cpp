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
#include "platform/objects/process_id.h"
#include "platform/objects/shared_copy.h"

namespace care::link {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The answer is awaited in slices: each ends with a look at the ticket, so an
// answer whose event was lost (a service killed between the two) is found.
constexpr milliseconds kAnswerSlice{100};
// A busy block is looked at this often; after the first look the doorbell
// is rung once, so an idle service clears a state left by a dead writer.
constexpr milliseconds kBusyPoll{1};
constexpr milliseconds kBusyRing{5};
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

// The end of the time limit of this thread's call under the client mutex.
thread_local Clock::time_point callDeadline = Clock::time_point::max();

milliseconds Left(Clock::time_point deadline) {
    const auto now = Clock::now();
    return now < deadline ? std::chrono::duration_cast<milliseconds>(deadline - now) : milliseconds(0);
}

// Makes the block ours: closes any exchange still open in it (a client that
// gave up or died) once nobody writes it, and marks it as being filled by
// this process. False when it stayed busy past the deadline.
bool ClaimBlock(RequestBlockTrailer& trailer, platform::NamedEvent& doorbell, Clock::time_point deadline,
                uint64_t& mine) {
    const auto start = Clock::now();
    bool rang = false;
    for (;;) {
        uint64_t t = trailer.ticket.load();
        if (t & ticket::kAnswering) {
            const auto now = Clock::now();
            if (now >= deadline) return false;
            if (!rang && now - start >= kBusyRing) {
                doorbell.Set();
                rang = true;
            }
            std::this_thread::sleep_for(kBusyPoll);
            continue;
        }
        trailer.clientPid.store(platform::CurrentProcessId());
        trailer.claimedAtNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      Clock::now().time_since_epoch()).count());
        trailer.clientCpu.store(platform::CurrentCpu());
        if (trailer.ticket.compare_exchange_weak(t, ticket::Next(t) | ticket::kFilling)) {
            mine = ticket::Next(t);
            return true;
        }
    }
}

// After a time-out: close our exchange unless the service is already
// answering it, in which case the answer is moments away. True when the
// answer is in the block.
bool GiveUp(RequestBlockTrailer& trailer, uint64_t mine) {
    for (;;) {
        if (trailer.answered.load() == mine && trailer.ticket.load() == mine) return true;
        uint64_t expected = mine;
        if (trailer.ticket.compare_exchange_strong(expected, mine | ticket::kClosed)) return false;
        if (expected != (mine | ticket::kAnswering)) return false;
        std::this_thread::yield();
    }
}

bool Answered(const RequestBlockTrailer& trailer, uint64_t mine) {
    return trailer.answered.load() == mine && trailer.ticket.load() == mine;
}

}  // namespace

CZelSSDCtrlApp& CZelSSDCtrlApp::Instance() {
    static CZelSSDCtrlApp app;
    return app;
}

CZelSSDCtrlApp::CZelSSDCtrlApp() : answerSpin_(kAnswerSpin) {
    if (auto m = platform::NamedMutex::Open(names::kClientMutex)) {
        clientMutex_ = std::move(*m);
    } else if (auto c = platform::NamedMutex::Create(names::kClientMutex, false)) {
        clientMutex_ = std::move(*c);
    }
    if (clientMutex_) {
        clientMutex_->SetTurns(kClientTurnLocks, kClientTurnLongest);
        // A call ends within its time limit: a holder that has not locked
        // again for that long is stopped or stuck, and the next client takes
        // its turn (the block's ticket keeps the two exchanges apart).
        clientMutex_->SetHoldLimit(kClientCallLimit);
    }
}

bool CZelSSDCtrlApp::LockClient() {
    if (!clientMutex_) return false;
    callDeadline = Clock::now() + kAnswerTimeout;
    const auto r = clientMutex_->Lock(kAnswerTimeout);
    const bool locked = r == platform::WaitResult::Signaled || r == platform::WaitResult::Abandoned;
    if (!locked) callDeadline = Clock::time_point::max();
    return locked;
}

void CZelSSDCtrlApp::UnlockClient() {
    callDeadline = Clock::time_point::max();
    if (clientMutex_) clientMutex_->Unlock();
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
    std::lock_guard guard(objectsMutex_);
    ServiceObjects* objects = Connect();
    if (!objects) return result::kServiceNotRunning;
    std::size_t given = 0;
    for (const auto& part : parts) given += part.size();
    if (size > kRequestBlockSize || given > size || answerSize > size) return result::kRefused;

    auto bytes = objects->block.Bytes();
    auto& trailer = TrailerOf(bytes);
    const auto deadline = std::min(Clock::now() + timeout, callDeadline);
    uint64_t mine = 0;
    // A call that fails from here on has the service looked up again next
    // time: what went wrong may be the service itself.
    if (!ClaimBlock(trailer, objects->doorbell, deadline, mine)) {
        Distrust();
        return result::kRefused;
    }
    // Copied in slices, each only while the claim is still ours: a client
    // stopped here whose claim was taken back stops writing when it wakes,
    // instead of writing the rest of its request over the next client's.
    const auto claimed = [&] { return trailer.ticket.load() == (mine | ticket::kFilling); };
    std::byte* at = bytes.data();
    for (const auto& part : parts) {
        for (std::size_t done = 0; done < part.size(); done += kFillSlice) {
            if (!claimed()) {
                Distrust();
                return result::kRefused;
            }
            const std::size_t n = std::min(kFillSlice, part.size() - done);
            platform::CopyIntoShared(at, part.data() + done, n);
            at += n;
        }
    }
    for (std::byte* end = bytes.data() + size; at < end;) {
        if (!claimed()) {
            Distrust();
            return result::kRefused;
        }
        const std::size_t n = std::min<std::size_t>(kFillSlice, end - at);
        std::fill(at, at + n, std::byte{0});
        at += n;
    }
    // A claim held silent too long was taken back by the service: what was
    // copied is not ours to send.
    uint64_t filling = mine | ticket::kFilling;
    if (!trailer.ticket.compare_exchange_strong(filling, mine)) {
        Distrust();
        return result::kRefused;
    }
    objects->doorbell.Set();

    // A service awake on another CPU answers a short request within
    // microseconds, sooner than a sleep on the answer event would end.
    const bool spun = answerSpin_.Wait([&] { return Answered(trailer, mine); }, trailer.serviceCpu.load());
    while (!spun) {
        objects->answer.Wait(std::min(Left(deadline), kAnswerSlice));
        // Also a signal meant for an earlier exchange ends a slice: only
        // our own ticket counts.
        if (Answered(trailer, mine)) break;
        // Closed by the service (it found the exchange torn): no answer comes.
        const uint64_t t = trailer.ticket.load();
        if (t != mine && t != (mine | ticket::kAnswering)) {
            Distrust();
            return result::kRefused;
        }
        if (Clock::now() >= deadline) {
            Distrust();
            if (!GiveUp(trailer, mine)) return result::kRefused;
            break;
        }
    }
    objects->answer.Reset();
    // Taken through a copy of our own and kept only when the block still
    // held our answer after it: a client stopped here may wake when the
    // block serves the next client, and must neither take that client's
    // bytes nor lose what it put in its record.
    std::unique_ptr<std::byte[]> heap;
    std::byte small[kSmallAnswer];
    std::byte* copy = small;
    if (answerSize > sizeof small) {
        heap.reset(new (std::nothrow) std::byte[answerSize]);
        if (!heap) return result::kRefused;
        copy = heap.get();
    }
    std::memcpy(copy, bytes.data(), answerSize);
    if (!Answered(trailer, mine)) {
        Distrust();
        return result::kRefused;
    }
    std::memcpy(answer, copy, answerSize);
    return result::kServiceOk;
}

void CZelSSDCtrlApp::ScrubBlock(std::size_t offset, std::size_t length) {
    std::lock_guard guard(objectsMutex_);
    if (!objects_ || offset > kRequestBlockSize || length > kRequestBlockSize - offset) return;
    auto bytes = objects_->block.Bytes();
    // Idle: the last exchange was answered, or given up.
    const auto& trailer = TrailerOf(bytes);
    const uint64_t t = trailer.ticket.load();
    const bool idle = (t & ticket::kAnswering) == 0 &&
                      ((t & ticket::kClosed) != 0 || ticket::Sequence(t) == trailer.answered.load());
    if (!idle) return;
    // explicit_bzero: the stores must happen although nothing reads them here.
    explicit_bzero(bytes.data() + offset, length);
}

}  // namespace care::link
