#include "link/link_app.h"

#include <cstring>
#include <thread>

#include "common/app_settings.h"
#include "common/object_names.h"
#include "common/request_block.h"
#include "common/result_codes.h"

namespace care::link {

namespace {

using Clock = std::chrono::steady_clock;

std::string ServiceName() { return GetAppIniString("ServiceName"); }

// Makes the block ours: closes any exchange still open in it (a client that
// gave up or died) once no answer is being written. False when a dead
// service left an answer half-written past the deadline.
bool ClaimBlock(RequestBlockTrailer& trailer, Clock::time_point deadline, uint64_t& mine) {
    for (;;) {
        uint64_t t = trailer.ticket.load();
        if (t & ticket::kAnswering) {
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (trailer.ticket.compare_exchange_weak(t, ticket::Sequence(t) | ticket::kClosed)) {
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

}  // namespace

CZelSSDCtrlApp& CZelSSDCtrlApp::Instance() {
    static CZelSSDCtrlApp app;
    return app;
}

CZelSSDCtrlApp::CZelSSDCtrlApp() {
    if (auto m = platform::NamedMutex::Open(names::kClientMutex)) {
        clientMutex_ = std::move(*m);
    } else if (auto c = platform::NamedMutex::Create(names::kClientMutex, false)) {
        clientMutex_ = std::move(*c);
    }
}

bool CZelSSDCtrlApp::LockClient() {
    if (!clientMutex_) return false;
    const auto r = clientMutex_->Lock(std::nullopt);
    return r == platform::WaitResult::Signaled || r == platform::WaitResult::Abandoned;
}

void CZelSSDCtrlApp::UnlockClient() {
    if (clientMutex_) clientMutex_->Unlock();
}

int CZelSSDCtrlApp::Exchange(void* record, std::size_t size, std::chrono::milliseconds timeout) {
    if (IsServiceRunning() != result::kServiceOk) return result::kServiceNotRunning;
    if (size > kRequestBlockSize) return result::kRefused;

    const std::string service = ServiceName();
    auto doorbell = platform::NamedEvent::Open(names::RequestEventName(service));
    if (!doorbell) return result::kServiceNotRunning;
    auto answer = platform::NamedEvent::Create(names::AnswerEventName(service), false, false);
    if (!answer) return result::kServiceNotRunning;
    auto block = platform::NamedMapping::Open(names::RequestBlockName(service));
    if (!block || block->Bytes().size() < kRequestMappingSize) return result::kServiceNotRunning;

    auto bytes = block->Bytes();
    auto& trailer = TrailerOf(bytes);
    const auto deadline = Clock::now() + timeout;
    uint64_t mine = 0;
    if (!ClaimBlock(trailer, deadline, mine)) return result::kRefused;
    std::memcpy(bytes.data(), record, size);
    trailer.ticket.store(mine);
    doorbell->Set();

    for (;;) {
        const auto now = Clock::now();
        const auto left = now < deadline ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
                                         : std::chrono::milliseconds(0);
        const auto waited = answer->Wait(left);
        if (trailer.answered.load() == mine && trailer.ticket.load() == mine) break;
        if (waited != platform::WaitResult::Signaled || Clock::now() >= deadline) {
            if (!GiveUp(trailer, mine)) return result::kRefused;
            break;
        }
        // An answer event meant for an earlier exchange: keep waiting.
    }
    answer->Reset();
    std::memcpy(record, bytes.data(), size);
    return result::kServiceOk;
}

}  // namespace care::link
