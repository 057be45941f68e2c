// The one maintenance job the service runs at a time: its status, its
// result records, the cancel request and the running flag, and the thread
// it runs on. Every starter, the status and result requests and the
// service's stop go through this object.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/command/volume_info.h"
#include "agent/jobs/job_context.h"
#include "agent/jobs/job_pace.h"
#include "agent/volume/free_space_scan.h"
#include "common/job_records.h"
#include "platform/objects/named_objects.h"
#include "platform/system/keep_awake.h"

namespace care::host {

// Status, disk and volume letter index of a finished job.
struct JobResultTriple {
    std::atomic<int32_t> status{0};
    std::atomic<int32_t> disk{0};
    std::atomic<int32_t> letter{0};

    void Clear() { status = 0; disk = 0; letter = 0; }
    void Store(int32_t s, int32_t d, int32_t l) { status = s; disk = d; letter = l; }
    void Store(const _JOB_RESULT& r) { Store(r.status, r.disk, r.letter); }
    _JOB_RESULT Snapshot() const { return {status.load(), disk.load(), letter.load()}; }
};

enum class JobKind { Trim, OverProv, Scan, Erase, OverProvEx };

// What a job takes from the machine, injected so tests can play the battery,
// the keep-awake, the clock and a thread that cannot start.
struct JobEnvironment {
    std::function<bool()> onBattery;                 // default: the power supplies
    platform::KeepAwake* keepAwake = nullptr;        // default: the system's
    JobPace* pace = nullptr;                         // default: the steady clock
    // Starts `run` on `thread`; false when no thread could be made.
    std::function<bool(std::thread& thread, std::function<void()> run)> startThread;
};

class MaintenanceJob {
public:
    MaintenanceJob();
    ~MaintenanceJob();
    MaintenanceJob(const MaintenanceJob&) = delete;
    MaintenanceJob& operator=(const MaintenanceJob&) = delete;

    // Status answered by request 1.
    std::atomic<int32_t> state{kJobIdle};
    std::atomic<int32_t> disk{0};
    std::atomic<int32_t> percent{0};
    std::atomic<int32_t> letter{0};
    std::atomic<int32_t> trimLayoutReady{0};
    std::atomic<int32_t> overProvLayoutReady{0};
    _TRIM_STATUS Status() const;

    // Status requests count this down; TRIM and the extended
    // over-provisioning wait for it at their hand-over points.
    std::atomic<int32_t> pollCounter{0};
    void CountPoll();

    // NTFS volumes of the disk of the last TRIM or over-provisioning start;
    // the records below are indexed by a volume's place here.
    std::vector<_DEVICE_PARTITION> partitions;
    // Free-space maps of the listed volumes, one per place in the list.
    std::array<CFreeSpaceScan, kTrimResultEntries> scans;
    // The free-space map of the extended over-provisioning's volume.
    CFreeSpaceScan overProvScan;
    // Layout maps, valid while their ready flag is 1 (requests 4 and 29).
    LayoutMap trimLayout{};
    LayoutMap overProvLayout{};
    // The results the jobs' outcomes are stored into. TRIM's table is
    // answered by request 7 only while idle.
    _TRIM_RESULT trimResult{};
    JobResultTriple overProvResult;
    JobResultTriple scanResult;
    std::atomic<int32_t> eraseResult{0};

    JobEnvironment environment;

    // Request 3: the running job stops at its next checkpoint.
    void RequestCancel() { cancel_ = 1; }
    // The service's stop and shutdown: cancels the running job and any job
    // that would still start.
    void RequestStop() { stopping_ = 1; cancel_ = 1; }
    // The flag a job's progress callback answers: 1 to stop.
    int32_t CancelFlag() const { return (cancel_.load() != 0 || stopping_.load() != 0) ? 1 : 0; }
    bool Running() const { return running_.load() != 0; }
    // True from the acceptance of a job of this kind to its thread's end.
    bool Running(JobKind kind) const { return Running() && runningKind_.load() == kind; }

    // Takes the job slot for a starter: false when a job runs. Taking it
    // sets the running flag at once, so two starts can never both pass, and
    // clears a cancel left from before this job.
    bool Accept(JobKind kind);
    // Runs `body` on the job thread with `context`, between the common start
    // (busy mutex, keep-awake) and the common end, which stores the body's
    // outcome into the results of `kind`. False when the thread could not be
    // started: the slot is given back and nothing ran.
    bool Launch(JobKind kind, JobContext context, JobBody body);
    // Keeps a named object of the running job (the erase's destructive-work
    // mutex) until the job's end, where it closes with the busy mutex: only
    // once the running flag is down. Job thread only.
    void HoldUntilEnd(platform::NamedMutex object);
    // The pace jobs wait by.
    JobPace& Pace() { return environment.pace ? *environment.pace : clockPace_; }

    // The progress callback of every job: stores state, percent and letter;
    // answers the cancel flag.
    int32_t Progress(int32_t newState, int32_t newPercent, int32_t newLetter);
    // One step of work: keeps the machine awake.
    void Step();
    bool OnBattery() const;
    // The poll handshake: sets the counter to `polls` and waits until status
    // requests brought it to 0, the job is cancelled, or `bound` passed.
    // True when the clients polled.
    bool WaitForPolls(int32_t polls, std::chrono::milliseconds bound);

    // Waits until no job runs, calling `tick` every 10 ms meanwhile, then
    // reaps the thread. For the service's stop.
    void WaitUntilIdle(const std::function<void()>& tick);

private:
    void RunThread(JobKind kind, JobContext& context, const JobBody& body);
    void Store(JobKind kind, const JobOutcome& outcome);
    void Finish(JobKind kind, const JobOutcome& outcome);
    platform::KeepAwake& Awake() const;

    std::atomic<int32_t> running_{0};
    std::atomic<JobKind> runningKind_{JobKind::Trim};
    std::atomic<int32_t> cancel_{0};
    std::atomic<int32_t> stopping_{0};
    std::mutex threadMutex_;
    std::thread thread_;
    // Held by this process while a job runs; other programs test the names.
    std::optional<platform::NamedMutex> busyMutex_;
    std::vector<platform::NamedMutex> heldUntilEnd_;
    mutable platform::SystemKeepAwake systemAwake_;
    JobClockPace clockPace_{*this};
};

}  // namespace care::host
