#include "support/namespace_holder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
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
    const std::string ms = std::to_string(length.count());
    switch (way) {
        case Way::Stopped: return {objects.string(), "stop"};
        case Way::BusyTraced: return {objects.string(), "busy", ms};
        case Way::Asleep: return {objects.string(), "sleep", ms};
        case Way::Held: return {objects.string(), "hold"};
    }
    return {};
}

ChildProcess Start(const std::filesystem::path& objects, NamespaceHolder::Way way, std::chrono::milliseconds length,
                   int& report) {
    int fds[2] = {-1, -1};
    (void)pipe2(fds, O_CLOEXEC);   // without one the holder ends at once, and TakePid finds nothing
    report = fds[0];
    std::vector<std::string> args = Arguments(objects, way, length);
    ChildProcess child = [&] {
        if (way != NamespaceHolder::Way::BusyTraced) return StartTestProgram("care_namespace_holder", args, fds[1]);
        args.insert(args.begin(), {"-f", "-o", "/dev/null", TestProgramPath("care_namespace_holder")});
        return StartProgram(ToolPath("strace"), args, fds[1]);
    }();
    close(fds[1]);
    return child;
}

// The holder's process id from `report`, once it holds the lock; 0 when
// none came in time.
pid_t TakePid(int report) {
    pollfd p{report, POLLIN, 0};
    int32_t pid = 0;
    if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kStartGuard).count())) != 1 ||
        read(report, &pid, sizeof pid) != sizeof pid)
        return 0;
    return pid;
}

}  // namespace

NamespaceHolder::NamespaceHolder(const std::filesystem::path& objects, Way way, std::chrono::milliseconds length)
    : child_(Start(objects, way, length, report_)) {
    const pid_t pid = TakePid(report_);
    if (pid != 0 && way == Way::Stopped && !WaitUntil([&] { return ProcessState(pid) == 'T'; }, kStartGuard)) return;
    pid_ = pid;
}

NamespaceHolder::~NamespaceHolder() {
    if (report_ >= 0) close(report_);
}

void NamespaceHolder::Continue() {
    if (pid_ > 0) kill(pid_, SIGCONT);
}

bool NamespaceHolder::CanTrace() { return ToolAvailable("strace"); }

const char* WayName(NamespaceHolder::Way way) {
    using Way = NamespaceHolder::Way;
    switch (way) {
        case Way::Stopped: return "stopped";
        case Way::BusyTraced: return "busy under strace";
        case Way::Asleep: return "asleep";
        case Way::Held: return "held until killed";
    }
    return "?";
}

}  // namespace care::test
