// The service side of the request block: the doorbell event and the shared
// block, and serving the request that a client put there.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/objects/named_objects.h"
#include "platform/objects/spin_wait.h"

namespace care::host {

class CZelSSDSvcApp;

class RequestServer {
public:
    // Creates the doorbell and the block. Fails (with a message) when they
    // cannot be created.
    static std::optional<RequestServer> Create(const std::string& serviceName, std::string* error);

    // Waits for the doorbell; true when it rang. Right after an answer to a
    // client on another CPU the block is first watched for a moment: a
    // client writing a disk image has its next request ready within
    // microseconds.
    bool WaitDoorbell(std::chrono::milliseconds timeout);
    // Rings the doorbell (wakes the worker, e.g. to quit).
    void Ring();

    // The thread that serves marks the block for as long as it does (see
    // RequestBlockTrailer::serviceLife); the mark also goes when the thread
    // ends without dropping it.
    void HoldServing();
    void DropServing();

    // Serves the request waiting in the block, if any: copies the whole
    // record out and checks it (a torn one is refused untouched), dispatches
    // the copy, writes the answer back with its check when its client still
    // waits, and sets the client's answer event. Returns true when a request
    // was taken. Also clears what dead or late writers left in the block
    // (see the .cpp).
    bool ServePending(CZelSSDSvcApp& app);

private:
    RequestServer(std::string serviceName, platform::NamedEvent doorbell, platform::NamedMapping block);

    // Sets the answer event, opened once and then kept.
    void SignalAnswer();
    // Clears a block state that no live writer will finish; true when the
    // block holds a request to serve.
    bool Tidy(uint64_t t);
    // True once the block has stayed in the filling state `t` for a client's
    // whole time limit, counted from the first look at it.
    bool SilentTooLong(uint64_t t);
    // Zeroes the password field of a security request in the block, under
    // the busy flag so no client writes it meanwhile; false when `t` no
    // longer owns the block.
    bool ScrubPassword(uint64_t t);
    // Zeroes what clients that lost their claim said they may have written
    // (RequestBlockTrailer::lateEnd), under the busy flag; `t` is the ticket
    // of a block that no exchange owns. True when something was cleared.
    bool ScrubLateWrites(uint64_t t);

    std::string serviceName_;
    platform::NamedEvent doorbell_;
    platform::NamedMapping block_;
    std::optional<platform::NamedEvent> answer_;
    uint64_t lastServed_ = 0;     // sequence of the last request taken
    uint64_t lastAnswered_ = 0;   // ... and of the last answer written
    uint64_t lastScrubbed_ = 0;
    bool justAnswered_ = false;
    uint64_t fillingTicket_ = 0;
    std::chrono::steady_clock::time_point fillingSince_;
    platform::Spinner nextRequestSpin_;
    std::vector<std::byte> record_;
};

}  // namespace care::host
