// A real careagent process for a test, started in its foreground-service
// mode under the test's CARE_ROOT.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace care::test {

class ServiceProcess {
public:
    ServiceProcess() = default;
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Starts build/bin/careagent (or `program`, a test build of the service,
    // with `environment` in place of this process's own when given) and
    // waits until it reports running.
    bool Start(std::chrono::milliseconds wait = std::chrono::seconds(10), const std::string& program = {},
               const std::vector<std::string>* environment = nullptr);
    // Starts the tests' build of the service (careagentstops), armed to stop
    // at the stop points `stopAt` (see seams/stop_points.h), and waits until
    // it reports running.
    bool StartArmed(const std::string& stopAt, int nth = 1);
    // SIGTERM and wait; returns the exit status (waitpid form), -1 if none ran.
    int Stop();
    void Signal(int sig);
    // Pauses the service (its worker stops taking requests, holding nothing)
    // and waits until it reports so; Resume lets it go on.
    bool Pause();
    void Resume();
    // Waits until the service has stopped itself (at a stop point it was
    // armed for); false when it did not within `wait`.
    bool WaitStopped(std::chrono::milliseconds wait = std::chrono::seconds(10));
    // SIGKILL and reap.
    void Kill();
    pid_t Pid() const { return pid_; }

    // Starts build/bin/careagent (or `program`) with `argument` (none when
    // null), its standard error going to `errorFile` when given. The program
    // dies with the test process, so a crashed test leaves no service behind
    // holding its output.
    static pid_t Spawn(const char* argument = nullptr, const char* errorFile = nullptr,
                       const std::string& program = {}, const std::vector<std::string>* environment = nullptr);

private:
    pid_t pid_ = -1;
};

// The [App] ServiceName of the suite's settings beside the test program.
std::string TestServiceName();

// Waits until `pred` holds or `wait` passes.
template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        struct timespec ts {0, 5'000'000};
        nanosleep(&ts, nullptr);
    }
    return true;
}

}  // namespace care::test
