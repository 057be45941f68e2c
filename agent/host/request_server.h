// The service side of the request block: the doorbell event and the shared
// block, and serving the request that a client put there.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/objects/named_objects.h"

namespace care::host {

class CZelSSDSvcApp;

class RequestServer {
public:
    // Creates the doorbell and the block. Fails (with a message) when they
    // cannot be created.
    static std::optional<RequestServer> Create(const std::string& serviceName, std::string* error);

    // Waits for the doorbell; true when it rang.
    bool WaitDoorbell(std::chrono::milliseconds timeout);
    // Rings the doorbell (wakes the worker, e.g. to quit).
    void Ring();

    // Serves the request waiting in the block, if any: copies the record out,
    // dispatches it, copies the answer back when its client still waits, and
    // sets the client's answer event. Returns true when a request was taken.
    bool ServePending(CZelSSDSvcApp& app);

private:
    RequestServer(std::string serviceName, platform::NamedEvent doorbell, platform::NamedMapping block);

    std::string serviceName_;
    platform::NamedEvent doorbell_;
    platform::NamedMapping block_;
    uint64_t lastServed_ = 0;
    std::vector<std::byte> record_;
};

}  // namespace care::host
