// State of the service shared between its worker thread, the job thread and
// the control handler. Each field is written by one side and read by the
// others, so they are atomics rather than locked.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace care::host {

// Status, disk and volume letter index of a finished job.
struct JobResultTriple {
    std::atomic<int32_t> status{0};
    std::atomic<int32_t> disk{0};
    std::atomic<int32_t> letter{0};

    void Clear() { status = 0; disk = 0; letter = 0; }
};

class CZelSSDSvcApp {
public:
    explicit CZelSSDSvcApp(std::string serviceName) : serviceName_(std::move(serviceName)) {}
    CZelSSDSvcApp(const CZelSSDSvcApp&) = delete;
    CZelSSDSvcApp& operator=(const CZelSSDSvcApp&) = delete;

    const std::string& ServiceName() const { return serviceName_; }

    // Job control shared with the job threads.
    std::atomic<int32_t> jobCancel{0};
    std::atomic<int32_t> jobRunning{0};
    // Status requests (code 1) count this down; jobs wait for it at hand-over points.
    std::atomic<int32_t> pollCounter{0};

    // Job status as reported by request 1 (seven int32, the first reserved).
    std::atomic<int32_t> jobState{0};
    std::atomic<int32_t> jobDisk{0};
    std::atomic<int32_t> jobPercent{0};
    std::atomic<int32_t> jobLetter{0};
    std::atomic<int32_t> trimLayoutReady{0};
    std::atomic<int32_t> overProvLayoutReady{0};

    JobResultTriple overProvResult;
    JobResultTriple scanResult;

    // Secure erase: last result and whether it still runs (request 22).
    std::atomic<int32_t> eraseResult{0};
    std::atomic<int32_t> eraseRunning{0};

    // Worker control.
    std::atomic<int32_t> workerQuit{0};

private:
    std::string serviceName_;
};

}  // namespace care::host
