#include "agent/host/request_server.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "agent/host/request_dispatch.h"
#include "agent/host/service_app.h"
#include "common/object_names.h"
#include "common/request_block.h"
#include "common/request_records.h"
#include "platform/objects/process_id.h"
#include "platform/objects/roots.h"
#include "platform/objects/stop_point.h"

namespace care::host {

namespace {

bool CarriesPassword(int32_t code) { return code == kReqSetPassword || code == kReqUnlockPassword; }

// How long after an answer the block is watched for the next request.
constexpr std::chrono::microseconds kNextRequestSpin{100};

// The cause of a failed creation, as a message's tail.
std::string Why(platform::ObjectError why) {
    if (why == platform::ObjectError::InvalidName) return ": the name is too long for a named object";
    if (why == platform::ObjectError::NoSpace) return ": no space left for named objects in " + platform::ObjectDir().string();
    return {};
}

using platform::ProcessAlive;

}  // namespace

std::optional<RequestServer> RequestServer::Create(const std::string& serviceName, std::string* error) {
    // The block first: a client that sees the doorbell must find the block.
    platform::ObjectError why = platform::ObjectError::None;
    auto block = platform::NamedMapping::Create(names::RequestBlockName(serviceName), kRequestMappingSize, nullptr, &why);
    if (!block || block->Bytes().size() < kRequestMappingSize) {
        if (error) {
            *error = "cannot create the request block " + names::RequestBlockName(serviceName);
            *error += Why(why);
        }
        return std::nullopt;
    }
    auto doorbell = platform::NamedEvent::Create(names::RequestEventName(serviceName), false, false, nullptr, &why);
    if (!doorbell) {
        if (error) {
            *error = "cannot create the request doorbell " + names::RequestEventName(serviceName);
            *error += Why(why);
        }
        return std::nullopt;
    }
    RequestServer server(serviceName, std::move(*doorbell), std::move(*block));
    return server;
}

RequestServer::RequestServer(std::string serviceName, platform::NamedEvent doorbell, platform::NamedMapping block)
    : serviceName_(std::move(serviceName)), doorbell_(std::move(doorbell)), block_(std::move(block)),
      nextRequestSpin_(kNextRequestSpin), record_(kRequestBlockSize) {
    // A block that a waiting client kept alive across a crash of the service:
    // a torn answer closes that exchange; a written answer whose event was
    // never set is signalled now; a request not yet answered is served.
    auto& trailer = TrailerOf(block_.Bytes());
    const uint64_t t = trailer.ticket.load();
    if ((t & ticket::kFlags) == ticket::kAnswering) trailer.ticket.store(ticket::Sequence(t) | ticket::kClosed);
    lastServed_ = trailer.answered.load();
    lastAnswered_ = lastServed_;
    lastScrubbed_ = lastServed_;
    trailer.serviceCpu.store(-1);   // not running yet: no client spins on us
    if ((t & ticket::kFlags) == 0 && ticket::Sequence(t) == lastServed_ && lastServed_ != 0) SignalAnswer();
}

bool RequestServer::WaitDoorbell(std::chrono::milliseconds timeout) {
    if (justAnswered_) {
        justAnswered_ = false;
        const auto& trailer = TrailerOf(block_.Bytes());
        // A new request: a sequence not served yet, no busy flag.
        const auto waiting = [&] {
            const uint64_t t = trailer.ticket.load();
            return (t & ticket::kFlags) == 0 && ticket::Sequence(t) != lastServed_;
        };
        if (nextRequestSpin_.Wait(waiting, trailer.clientCpu.load())) return true;
    }
    return doorbell_.Wait(timeout) == platform::WaitResult::Signaled;
}

void RequestServer::Ring() { doorbell_.Set(); }

void RequestServer::HoldServing() {
    auto& trailer = TrailerOf(block_.Bytes());
    trailer.serviceStarts.fetch_add(1);
    platform::HoldLifeMark(trailer.serviceLife);
}

void RequestServer::DropServing() { platform::DropLifeMark(TrailerOf(block_.Bytes()).serviceLife); }

void RequestServer::SignalAnswer() {
    if (!answer_) answer_ = platform::NamedEvent::Open(names::AnswerEventName(serviceName_));
    if (answer_) answer_->Set();
}

bool RequestServer::ScrubPassword(uint64_t t) {
    auto block = block_.Bytes();
    auto& trailer = TrailerOf(block);
    if (!HoldBusy(trailer, t, "block/clearing-password")) return false;
    constexpr std::size_t kField = offsetof(PasswordRequest, password);
    explicit_bzero(block.data() + kField, kPasswordFieldBytes);
    return EndBusy(trailer, t, t, kField + kPasswordFieldBytes);
}

bool RequestServer::SilentTooLong(uint64_t t) {
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    if (t != fillingTicket_) {
        fillingTicket_ = t;
        fillingSince_ = now;
    }
    // Silent since the claim when its client stamped when it made it (the
    // client mutex has passed on by then), else since we first saw it.
    const auto claimed = ClaimMadeAt(TrailerOf(block_.Bytes()), t);
    const auto since = claimed ? std::min(fillingSince_, *claimed) : fillingSince_;
    return now - since >= kClientCallLimit;
}

bool RequestServer::ScrubLateWrites(uint64_t t) {
    auto block = block_.Bytes();
    auto& trailer = TrailerOf(block);
    if (trailer.lateEnd.load() == 0 || !HoldBusy(trailer, t, "block/clearing-late-writes")) return false;
    // Taken before the bytes go: a late writer that says so from now on is
    // cleared the next time.
    const std::size_t end = std::min<std::size_t>(trailer.lateEnd.exchange(0), kRequestBlockSize);
    explicit_bzero(block.data(), end);
    return EndBusy(trailer, t, t, end);
}

bool RequestServer::Tidy(uint64_t t) {
    auto block = block_.Bytes();
    auto& trailer = TrailerOf(block);
    switch (t & ticket::kFlags) {
        case ticket::kAnswering: {
            // Only this thread answers, and it is not answering now: the
            // flag was left by a writer that died. Close that exchange.
            uint64_t expected = t;
            trailer.ticket.compare_exchange_strong(expected, ticket::Sequence(t) | ticket::kClosed);
            return false;
        }
        case ticket::kFilling: {
            // A client copying its request in; if it died there, what it
            // copied (perhaps a password) must not stay in the block. A live
            // one that stays silent for a whole call's time limit (stopped,
            // or never meaning to finish) loses its claim the same way, so
            // it cannot hold every other client out. A claim not stamped yet
            // is judged by its silence alone.
            const auto pid = ClaimProcess(trailer, t);
            if ((!pid || ProcessAlive(*pid)) && !SilentTooLong(t)) return false;
            if (!HoldBusy(trailer, t, "block/clearing-claim")) return false;
            explicit_bzero(block.data(), kRequestBlockSize);
            EndBusy(trailer, t, ticket::Sequence(t) | ticket::kClosed, kRequestBlockSize);
            lastScrubbed_ = ticket::Sequence(t);
            return false;
        }
        case ticket::kClosed:
            // A request given up before it was answered keeps its record in
            // the block; a password in it goes (whatever code the block
            // shows now: a late writer may have changed it).
            if (ticket::Sequence(t) != lastScrubbed_ && ScrubPassword(t)) lastScrubbed_ = ticket::Sequence(t);
            // Late writes go under this closed exchange only: a client that
            // claimed the block since the look above owns what it holds.
            platform::StopPoint("service/closed-judged");
            ScrubLateWrites(t);
            return false;
        default:
            // A request waits under a sequence not served yet, or under the
            // last one served when no answer of ours went out for it: the
            // exchange was closed then, and only a claim opens its sequence
            // again (the ticket was set back; the claim saw no trace of it).
            if (ticket::Sequence(t) != lastServed_ || lastAnswered_ != lastServed_) return true;
            // Idle once the last answer was read: what late writers left
            // goes then, never from under a request or an answer.
            if (trailer.answered.load() == ticket::Sequence(t) && Taken(trailer, t))
                ScrubLateWrites(t);
            return false;
    }
}

bool RequestServer::ServePending(CZelSSDSvcApp& app) {
    auto block = block_.Bytes();
    auto& trailer = TrailerOf(block);
    const uint64_t t = trailer.ticket.load();
    if (!Tidy(t)) return false;
    lastServed_ = ticket::Sequence(t);
    lastScrubbed_ = lastServed_;
    trailer.serviceCpu.store(platform::CurrentCpu());
    // The ring of this request is spent. Cleared now, before the answer can
    // be seen: the client may ring for its next request at once.
    doorbell_.Reset();

    // Work on a private copy, whole (data included) and checked against what
    // the client committed: no other process can change what is dispatched,
    // and a request that a late client wrote into is refused untouched.
    const auto taken = TakeRequest(block, t, record_.data());
    if (!taken) {
        if (RefuseRequest(block, t)) SignalAnswer();
        explicit_bzero(record_.data(), kRequestBlockSize);
        return true;
    }
    _SSD_REQUEST header;
    std::memcpy(&header, record_.data(), sizeof header);
    // Bytes the client did not send read as zeros.
    const std::size_t length = std::clamp<uint64_t>(header.nSize, sizeof(_SSD_REQUEST), kRequestBlockSize);
    if (length > *taken) std::memset(record_.data() + *taken, 0, length - *taken);
    // A password leaves the block as soon as it is taken, and never goes
    // back with the answer: a client killed at any point leaves none.
    const bool secret = CarriesPassword(header.nCommand) && length > offsetof(PasswordRequest, password);
    // A request whose client gave up meanwhile is not carried out: one that
    // could not close the exchange (we held the block) says it is done. A
    // client whose limit ends after this look gets 255 all the same, while
    // its request is carried out.
    const auto given = [&] { return trailer.ticket.load() != t || Taken(trailer, t); };
    if ((secret && !ScrubPassword(t)) || given()) {
        explicit_bzero(record_.data(), length);
        uint64_t open = t;
        trailer.ticket.compare_exchange_strong(open, ticket::Sequence(t) | ticket::kClosed);
        return true;
    }

    platform::StopPoint("service/serving");
    RequestView view(std::span<std::byte>(record_.data(), length));
    DispatchRequest(app, view);
    if (secret) {
        const std::size_t field = std::min(kPasswordFieldBytes, length - offsetof(PasswordRequest, password));
        explicit_bzero(record_.data() + offsetof(PasswordRequest, password), field);
    }

    // Only what the handler may have written goes back, and no more than
    // the client sent: the rest of its record the client has itself.
    const std::size_t answer = std::min(view.AnswerEnd(), *taken);
    const bool put = PutAnswer(block, t, std::span<const std::byte>(record_.data(), answer));
    // A request that carried a password leaves nothing of it in our copy.
    if (secret) explicit_bzero(record_.data(), length);
    if (!put) return true;
    lastAnswered_ = lastServed_;
    justAnswered_ = true;
    platform::StopPoint("service/answer-written");
    SignalAnswer();
    return true;
}

}  // namespace care::host
