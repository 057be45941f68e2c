// State of the service shared between its worker thread, the job thread and
// the control handler. Each field is written by one side and read by the
// others, so they are atomics rather than locked.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/command/volume_info.h"
#include "agent/host/drive_table.h"
#include "agent/host/job_records.h"
#include "agent/host/request_server.h"
#include "platform/objects/local_event.h"
#include "platform/service/service_dispatcher.h"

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

    // NTFS volumes of the disk of the last TRIM or over-provisioning start;
    // the job records are indexed by a volume's place here.
    std::vector<_DEVICE_PARTITION> jobPartitions;
    // Layout maps of the TRIM analysis and of the extended over-provisioning,
    // valid while their ready flag is 1 (requests 4 and 29).
    LayoutMap trimLayout{};
    LayoutMap overProvLayout{};
    // Outcome of the last TRIM run, answered by request 7 while no job runs.
    _TRIM_RESULT trimResult{};
    // Deletes what TRIM runs leave on the volumes (filler files, free-space
    // maps) when request 6 resets the optimisation; installed by the TRIM
    // job, nothing to do while none is.
    std::function<void(CZelSSDSvcApp&)> releaseTrimWork;

    JobResultTriple overProvResult;
    JobResultTriple scanResult;

    // Secure erase: last result and whether it still runs (request 22).
    std::atomic<int32_t> eraseResult{0};
    std::atomic<int32_t> eraseRunning{0};

    // Worker control.
    std::atomic<int32_t> workerQuit{0};
    std::atomic<int32_t> workerRunning{0};
    std::atomic<int32_t> paused{0};
    // Set by device events and a changed drive-letter mask; starts set so
    // the first idle pass reads the drives.
    std::atomic<int32_t> devicesChanged{1};
    std::atomic<uint32_t> logicalDriveMask{0};

    // Blocks the calling worker while the service is paused (never in the
    // middle of a request), until continued or told to quit.
    void WaitWhilePaused() {
        std::unique_lock lock(pauseMutex_);
        pauseCv_.wait(lock, [&] { return paused.load() == 0 || workerQuit.load() != 0; });
    }
    void SetPaused(bool on) {
        {
            std::lock_guard lock(pauseMutex_);
            paused = on ? 1 : 0;
        }
        pauseCv_.notify_all();
    }
    void WakePausedWorker() {
        { std::lock_guard lock(pauseMutex_); }
        pauseCv_.notify_all();
    }

    // Drives and volumes, guarded by the device semaphore.
    DriveTable table;
    std::optional<platform::NamedSemaphore> deviceSemaphore;
    // Runs on every 302nd idle pass of the worker.
    std::function<void(CZelSSDSvcApp&)> schedulerPass;

    // Service shell.
    std::optional<RequestServer> server;
    std::thread worker;
    platform::LocalEvent stopEvent{true};
    std::optional<platform::ServiceStatusReporter> status;
    std::mutex statusMutex;
    platform::ServiceState state = platform::ServiceState::Stopped;   // last reported, under statusMutex
    std::mutex stopMutex;
    // Exit code of a failed start, reported by the program's exit status.
    std::atomic<int32_t> exitCode{0};

private:
    std::string serviceName_;
    std::mutex pauseMutex_;
    std::condition_variable pauseCv_;
};

}  // namespace care::host
