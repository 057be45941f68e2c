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
#include "agent/jobs/job_bodies.h"
#include "common/job_records.h"
#include "agent/jobs/maintenance_job.h"
#include "agent/host/drive_snapshot.h"
#include "agent/host/job_volumes.h"
#include "agent/host/request_server.h"
#include "agent/media/usb_media_target.h"
#include "platform/objects/local_event.h"
#include "platform/service/service_dispatcher.h"

namespace care::host {

class CZelSSDSvcApp {
public:
    explicit CZelSSDSvcApp(std::string serviceName) : serviceName_(std::move(serviceName)) {}
    // A job still running ends before the state it works on goes.
    ~CZelSSDSvcApp() {
        job.RequestStop();
        job.WaitUntilIdle({});
    }
    CZelSSDSvcApp(const CZelSSDSvcApp&) = delete;
    CZelSSDSvcApp& operator=(const CZelSSDSvcApp&) = delete;

    const std::string& ServiceName() const { return serviceName_; }

    // The maintenance job: status, results, cancel, running flag, thread.
    MaintenanceJob job;
    // What each job thread does; tests install their own.
    JobBodies jobBodies = DefaultJobBodies();
    // The drive and volume table as the job bodies reach it.
    ServiceJobVolumes jobVolumes{*this};
    // The USB disk of the media requests; the service's stop leaves it as it is.
    UsbTarget usbTarget;

    // Worker control.
    std::atomic<int32_t> workerQuit{0};
    std::atomic<int32_t> workerRunning{0};
    std::atomic<int32_t> paused{0};
    // Set by device events and a changed drive-letter mask; starts set so
    // the first idle pass reads the drives.
    std::atomic<int32_t> devicesChanged{1};
    // Device events received (the control handler counts them).
    std::atomic<uint64_t> deviceEvents{0};
    // What drive-information requests are answered from (worker thread).
    DriveSnapshot driveSnapshot;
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
    // Runs on every 302nd idle pass of the worker; RunSchedules when empty.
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
