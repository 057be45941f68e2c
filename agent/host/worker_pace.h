// What the worker loop waits on and takes its time from. The service hands
// it the request server's doorbell and the steady clock; tests hand it a
// script, so they can drive the loop pass by pass without sleeping.
#pragma once

#include <chrono>

namespace care::host {

class CZelSSDSvcApp;
class RequestServer;

class WorkerPace {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~WorkerPace() = default;
    // Waits for the doorbell at most `timeout`; true when it rang.
    virtual bool WaitDoorbell(std::chrono::milliseconds timeout) = 0;
    // Serves the request waiting in the block, if any; true when one was taken.
    virtual bool ServePending(CZelSSDSvcApp& app) = 0;
    virtual Clock::time_point Now() = 0;
};

// The real pace: the server's doorbell and block, the steady clock.
class ServerPace final : public WorkerPace {
public:
    explicit ServerPace(RequestServer& server) : server_(server) {}
    bool WaitDoorbell(std::chrono::milliseconds timeout) override;
    bool ServePending(CZelSSDSvcApp& app) override;
    Clock::time_point Now() override { return Clock::now(); }

private:
    RequestServer& server_;
};

}  // namespace care::host
