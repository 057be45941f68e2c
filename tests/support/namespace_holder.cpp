/*
 * Starts care_namespace_holder, directly or under strace -f, with a pipe as descriptor 3, then
 * reads the ids it reports once it holds the namespace lock. For a stopped way it also waits until
 * the process is in state T. For the two-thread ways other than StoppedWithWorker, a HeldThread
 * ptrace-holds one thread: the waiting main thread, or the worker that holds the lock. pid_ is set
 * only when every one of these steps succeeded. Continue and Wait release the held thread before
 * they signal or wait.
 */
#include "support/namespace_holder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "support/run_tool.h"
#include "support/service_process.h"
#include "support/test_program.h"

namespace care::test {

namespace {

using namespace std::chrono_literals;

// Bound on the holder's start: a test that waits longer has failed already.
constexpr auto kStartGuard = 20s;

std::vector<std::string> Arguments(const std::filesystem::path& objects, NamespaceHolder::Way way,
                                   std::chrono::milliseconds length) {
    using Way = NamespaceHolder::Way;
    // Only the timed ways pass this; 1500 ms gives "1500".
    const std::string ms = std::to_string(length.count());
    switch (way) {
        case Way::Stopped: return {objects.string(), "stop"};
        case Way::BusyTraced: return {objects.string(), "busy", ms};
        case Way::Asleep: return {objects.string(), "sleep", ms};
        case Way::Held: return {objects.string(), "hold"};
        case Way::MainHeldWorkerSpins: return {objects.string(), "worker-spins", ms};
        case Way::MainHeldWorkerCalls: return {objects.string(), "worker-calls", ms};
        case Way::WorkerHeldMainAsleep: return {objects.string(), "worker-holds", ms};
        case Way::StoppedWithWorker: return {objects.string(), "worker-stops"};
    }
    // Reached only for a value outside the enum: the holder then gets fewer than two arguments and
    // exits with 2.
    return {};
}

ChildProcess Start(const std::filesystem::path& objects, NamespaceHolder::Way way, std::chrono::milliseconds length,
                   int& report) {
    int fds[2] = {-1, -1};
    (void)pipe2(fds, O_CLOEXEC);   // without one the holder ends at once, and TakePid finds nothing
    // report_ is declared before child_, so its -1 default is already in place when Start writes
    // the read end here.
    report = fds[0];
    std::vector<std::string> args = Arguments(objects, way, length);
    ChildProcess child = [&] {
        if (way != NamespaceHolder::Way::BusyTraced) return StartTestProgram("care_namespace_holder", args, fds[1]);
        // Under strace, -f follows the holder's threads and -o /dev/null drops the trace; the ids
        // reported are the holder's, not strace's.
        args.insert(args.begin(), {"-f", "-o", "/dev/null", TestProgramPath("care_namespace_holder")});
        return StartProgram(ToolPath("strace"), args, fds[1]);
    }();
    // With the parent's write end closed, a holder that ends without reporting makes poll return
    // at once, and the short read gives zeros instead of waiting out the guard.
    close(fds[1]);
    return child;
}

// Relies on the enum order: every way from MainHeldWorkerSpins on has a second thread.
bool TwoThreads(NamespaceHolder::Way way) { return way >= NamespaceHolder::Way::MainHeldWorkerSpins; }

// The holder's process id from `report`, once it holds the lock, and with
// two threads the id of the one holding it; zeros when none came in time.
std::pair<pid_t, pid_t> TakeIds(int report, bool twoThreads) {
    pollfd p{report, POLLIN, 0};
    int32_t ids[2] = {0, 0};
    // Four bytes for one id, eight for two; a partial report counts as none.
    const auto size = static_cast<ssize_t>((twoThreads ? 2 : 1) * sizeof ids[0]);
    if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kStartGuard).count())) != 1 ||
        read(report, ids, size) != size)
        return {0, 0};
    return {ids[0], ids[1]};
}

}  // namespace

NamespaceHolder::NamespaceHolder(const std::filesystem::path& objects, Way way, std::chrono::milliseconds length)
    : child_(Start(objects, way, length, report_)) {
    const auto [pid, worker] = TakeIds(report_, TwoThreads(way));
    if (pid == 0) return;
    const bool stopped = way == Way::Stopped || way == Way::StoppedWithWorker;
    // The holder raises SIGSTOP only after reporting, so the T state can lag the report; the state
    // is polled for up to the guard time.
    if (stopped && !WaitUntil([&] { return ProcessState(pid) == 'T'; }, kStartGuard)) return;
    // In the worker ways the main thread waits in join while the worker holds the lock, and it is
    // the main thread that gets held; in WorkerHeldMainAsleep the lock-holding worker is held
    // while the main thread sleeps and then ends the process.
    if (way == Way::MainHeldWorkerSpins || way == Way::MainHeldWorkerCalls) held_.emplace(pid, pid);
    if (way == Way::WorkerHeldMainAsleep) held_.emplace(pid, worker);
    // A failed seize leaves held_ engaged but not holding, and pid_ stays 0 so the test sees that
    // the start failed.
    if (held_ && !held_->held()) return;
    pid_ = pid;
}

NamespaceHolder::~NamespaceHolder() {
    // Members are destroyed in reverse order, so held_ lets its thread go before child_ is
    // destroyed.
    if (report_ >= 0) close(report_);
}

void NamespaceHolder::Continue() {
    // SIGCONT does not end a ptrace stop, so the held thread is detached first.
    if (held_) held_->Release();
    if (pid_ > 0) kill(pid_, SIGCONT);
}

int NamespaceHolder::Wait() {
    // A held thread is let go so that the process can end; a second Release does nothing, since
    // tid_ is then 0.
    if (held_) held_->Release();
    return child_.Wait();
}

bool NamespaceHolder::CanTrace() { return ToolAvailable("strace"); }

const char* WayName(NamespaceHolder::Way way) {
    using Way = NamespaceHolder::Way;
    switch (way) {
        case Way::Stopped: return "stopped";
        case Way::BusyTraced: return "busy under strace";
        case Way::Asleep: return "asleep";
        case Way::Held: return "held until killed";
        case Way::MainHeldWorkerSpins: return "main thread held, another spinning";
        case Way::MainHeldWorkerCalls: return "main thread held, another making system calls";
        case Way::WorkerHeldMainAsleep: return "the holding thread held, main thread asleep";
        case Way::StoppedWithWorker: return "two threads, stopped";
    }
    return "?";
}

}  // namespace care::test
