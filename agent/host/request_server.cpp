#include "agent/host/request_server.h"

#include <algorithm>
#include <cstring>

#include "agent/host/request_dispatch.h"
#include "agent/host/service_app.h"
#include "common/object_names.h"
#include "common/request_block.h"

namespace care::host {

std::optional<RequestServer> RequestServer::Create(const std::string& serviceName, std::string* error) {
    // The block first: a client that sees the doorbell must find the block.
    auto block = platform::NamedMapping::Create(names::RequestBlockName(serviceName), kRequestMappingSize);
    if (!block || block->Bytes().size() < kRequestMappingSize) {
        if (error) *error = "cannot create the request block " + names::RequestBlockName(serviceName);
        return std::nullopt;
    }
    auto doorbell = platform::NamedEvent::Create(names::RequestEventName(serviceName), false, false);
    if (!doorbell) {
        if (error) *error = "cannot create the request doorbell " + names::RequestEventName(serviceName);
        return std::nullopt;
    }
    return RequestServer(serviceName, std::move(*doorbell), std::move(*block));
}

RequestServer::RequestServer(std::string serviceName, platform::NamedEvent doorbell, platform::NamedMapping block)
    : serviceName_(std::move(serviceName)), doorbell_(std::move(doorbell)), block_(std::move(block)),
      record_(kRequestBlockSize) {
    // A block left by a service that died while answering holds a torn
    // answer: close that exchange. A request that was already answered is
    // not served again.
    auto& trailer = TrailerOf(block_.Bytes());
    uint64_t t = trailer.ticket.load();
    if (t & ticket::kAnswering) trailer.ticket.store(ticket::Sequence(t) | ticket::kClosed);
    lastServed_ = trailer.answered.load();
}

bool RequestServer::WaitDoorbell(std::chrono::milliseconds timeout) {
    return doorbell_.Wait(timeout) == platform::WaitResult::Signaled;
}

void RequestServer::Ring() { doorbell_.Set(); }

bool RequestServer::ServePending(CZelSSDSvcApp& app) {
    auto block = block_.Bytes();
    auto& trailer = TrailerOf(block);
    const uint64_t t = trailer.ticket.load();
    if ((t & ticket::kFlags) != 0 || ticket::Sequence(t) == lastServed_) return false;
    lastServed_ = ticket::Sequence(t);

    // Work on a private copy so no other process can change the record while
    // it is checked and dispatched.
    _SSD_REQUEST header;
    std::memcpy(&header, block.data(), sizeof header);
    const std::size_t length =
        std::clamp<uint64_t>(header.nSize, sizeof(_SSD_REQUEST), kRequestBlockSize);
    std::memcpy(record_.data(), block.data(), length);
    if (trailer.ticket.load() != t) return true;   // the client gave up while we copied

    RequestView view(std::span<std::byte>(record_.data(), length));
    DispatchRequest(app, view);

    uint64_t expected = t;
    if (trailer.ticket.compare_exchange_strong(expected, t | ticket::kAnswering)) {
        std::memcpy(block.data(), record_.data(), length);
        trailer.answered.store(ticket::Sequence(t));
        trailer.ticket.store(t);
    }
    // Requests may carry passwords: leave nothing of them in our copy.
    std::memset(record_.data(), 0, length);
    doorbell_.Reset();
    if (auto answer = platform::NamedEvent::Open(names::AnswerEventName(serviceName_))) answer->Set();
    return true;
}

}  // namespace care::host
