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

bool MaintenanceJob::Accept(JobKind kind) {
    int32_t idle = 0;
    if (!running_.compare_exchange_strong(idle, 1)) return false;
    runningKind_ = kind;
    cancel_ = 0;
    return true;
}

bool MaintenanceJob::Launch(JobKind kind, JobContext context, JobBody body) {
    std::lock_guard lock(threadMutex_);
    // The previous job has cleared its flag; only its return is left.
    if (thread_.joinable()) thread_.join();
    const bool started = environment.startThread(
        thread_, [this, kind, context = std::move(context), body = std::move(body)]() mutable {
            RunThread(kind, context, body);
        });
    if (!started) {
        // Nothing runs: the status the starter set goes back to idle.
        state = kJobIdle;
        running_ = 0;
    }
    return started;
}

void MaintenanceJob::HoldUntilEnd(platform::NamedMutex object) { heldUntilEnd_.push_back(std::move(object)); }

void MaintenanceJob::RunThread(JobKind kind, JobContext& context, const JobBody& body) {
    // The busy mutex exists exactly while a job runs.
    busyMutex_.reset();
    busyMutex_ = platform::NamedMutex::Create(names::kJobMutex, false);
    Awake().Hold("careagent", "A maintenance job runs on a drive");
    const JobOutcome outcome = body ? body(context) : JobOutcome{};
    Finish(kind, outcome);
}

void MaintenanceJob::Store(JobKind kind, const JobOutcome& outcome) {
    switch (kind) {
    case JobKind::Trim: trimResult = outcome.trim; break;
    case JobKind::OverProv:
    case JobKind::OverProvEx: overProvResult.Store(outcome.result); break;
    case JobKind::Scan: scanResult.Store(outcome.result); break;
    case JobKind::Erase: eraseResult = outcome.result.status; break;
    }
}

void MaintenanceJob::Finish(JobKind kind, const JobOutcome& outcome) {
    // The result is in place before the flag goes down: a client that sees
    // the job ended reads what it ended with.
    Store(kind, outcome);
    Awake().Release();
    // The mutexes close only once the flag is down, so a client that sees
    // them gone can start the next job at once; a next job starting in
    // between opens the same objects and keeps them.
    std::optional<platform::NamedMutex> busy;
    busy.swap(busyMutex_);
    std::vector<platform::NamedMutex> held;
    held.swap(heldUntilEnd_);
    state = kJobIdle;
    cancel_ = 0;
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
