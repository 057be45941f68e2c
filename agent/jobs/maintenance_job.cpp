#include "agent/jobs/maintenance_job.h"

#include <system_error>

#include "common/object_names.h"
#include "platform/system/power_status.h"

namespace care::host {

namespace {

using namespace std::chrono_literals;

bool StartStdThread(std::thread& thread, std::function<void()> run) {
    try {
        thread = std::thread(std::move(run));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

MaintenanceJob::MaintenanceJob() {
    environment.onBattery = [] { return platform::IsOnBattery(); };
    environment.startThread = StartStdThread;
}

MaintenanceJob::~MaintenanceJob() {
    RequestStop();
    std::lock_guard lock(threadMutex_);
    if (thread_.joinable()) thread_.join();
}

_TRIM_STATUS MaintenanceJob::Status() const {
    return {0,           state.load(), disk.load(), percent.load(), letter.load(), trimLayoutReady.load(),
            overProvLayoutReady.load()};
}

void MaintenanceJob::CountPoll() {
    int32_t n = pollCounter.load();
    while (n > 0 && !pollCounter.compare_exchange_weak(n, n - 1)) {
    }
}

bool MaintenanceJob::Accept() {
    int32_t idle = 0;
    if (!running_.compare_exchange_strong(idle, 1)) return false;
    cancel_ = 0;
    return true;
}

bool MaintenanceJob::Launch(JobKind kind, JobBody body) {
    std::lock_guard lock(threadMutex_);
    // The previous job has cleared its flag; only its return is left.
    if (thread_.joinable()) thread_.join();
    const bool started =
        environment.startThread(thread_, [this, kind, body = std::move(body)] { RunThread(kind, body); });
    if (!started) {
        // Nothing runs: the status the starter set goes back to idle.
        if (kind == JobKind::Erase)
            eraseRunning = 0;
        else
            state = kJobIdle;
        running_ = 0;
    }
    return started;
}

void MaintenanceJob::RunThread(JobKind kind, const JobBody& body) {
    // The busy mutex exists exactly while a job runs; the erase also holds
    // the destructive-work mutex, which closes the drive requests.
    busyMutex_.reset();
    busyMutex_ = platform::NamedMutex::Create(names::kJobMutex, false);
    if (kind == JobKind::Erase) seriousMutex_ = platform::NamedMutex::Create(names::kDestructiveWorkMutex, false);
    Awake().Hold("careagent", "A maintenance job runs on a drive");
    body(*this);
    Finish(kind);
}

void MaintenanceJob::Finish(JobKind kind) {
    Awake().Release();
    // The mutexes close only once the flag is down, so a client that sees
    // them gone can start the next job at once; a next job starting in
    // between opens the same objects and keeps them.
    std::optional<platform::NamedMutex> busy, serious;
    busy.swap(busyMutex_);
    serious.swap(seriousMutex_);
    if (kind == JobKind::Erase) {
        // The erase neither sets a state nor reads the cancel flag.
        eraseRunning = 0;
    } else {
        state = kJobIdle;
        cancel_ = 0;
    }
    running_ = 0;
}

int32_t MaintenanceJob::Progress(int32_t newState, int32_t newPercent, int32_t newLetter) {
    state = newState;
    percent = newPercent;
    letter = newLetter;
    return CancelFlag();
}

platform::KeepAwake& MaintenanceJob::Awake() const {
    return environment.keepAwake ? *environment.keepAwake : systemAwake_;
}

void MaintenanceJob::Step() { Awake().Step(); }

bool MaintenanceJob::OnBattery() const { return environment.onBattery && environment.onBattery(); }

bool MaintenanceJob::WaitForPolls(int32_t polls, std::chrono::milliseconds bound) {
    pollCounter = polls;
    const auto end = std::chrono::steady_clock::now() + bound;
    while (pollCounter.load() > 0) {
        if (CancelFlag() != 0 || std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

void MaintenanceJob::WaitUntilIdle(const std::function<void()>& tick) {
    while (Running()) {
        if (tick) tick();
        std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(threadMutex_);
    if (thread_.joinable()) thread_.join();
}

}  // namespace care::host
