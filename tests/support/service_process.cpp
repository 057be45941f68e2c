/*
 * Runs the service program as a child process. Spawn forks and execs it with a parent-death signal
 * and an optional environment and error file. Start removes the old status file and polls until
 * the status says running and the request event exists. Stop, Pause, Resume, Signal and Kill act
 * on pid_, and a pid_ at or below zero means there is no child to act on.
 */
#include "support/service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/app_settings.h"
#include "common/object_names.h"
#include "platform/objects/named_objects.h"
#include "platform/service/service_dispatcher.h"
#include "platform/settings/locations.h"
#include "support/test_program.h"

namespace care::test {

std::string TestServiceName() { return GetAppIniString("ServiceName"); }

ServiceProcess::~ServiceProcess() {
    if (pid_ > 0) Kill();
}

pid_t ServiceProcess::Spawn(const char* argument, const char* errorFile, const std::string& chosen,
                            const std::vector<std::string>* environment) {
    // An empty chosen path runs careagent from CARE_BIN_DIR.
    const std::string program = chosen.empty() ? std::string(CARE_BIN_DIR) + "/careagent" : chosen;
    // Made before the fork: the child only executes.
    std::vector<char*> envp;
    // The pointers point into the caller's strings, which stay alive until execve; a null
    // environment passes the parent's environ instead.
    if (environment) {
        for (const auto& entry : *environment) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument), nullptr};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);   // the test died before the line above
        if (errorFile) {
            // fd itself closes on exec, but dup2 gives descriptor 2 a copy without that flag, so
            // stderr reaches the file.
            const int fd = open(errorFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(127);
        }
        execve(program.c_str(), argv, environment ? envp.data() : environ);
        // 127 marks a failed exec to whoever waits for the child.
        _exit(127);
    }
    return pid;
}

bool ServiceProcess::StartArmed(const std::string& stopAt, int nth) {
    const auto environment = EnvironmentArmedAt(stopAt, nth);
    // Runs careagentstops from ProgramDir with the armed environment, and gives it ten seconds to
    // report running.
    return Start(std::chrono::seconds(10), (platform::ProgramDir() / "careagentstops").string(), &environment);
}

bool ServiceProcess::Start(std::chrono::milliseconds wait, const std::string& program,
                           const std::vector<std::string>* environment) {
    // A service killed earlier left its last status, "running": gone, it
    // cannot pass for this one's.
    std::error_code ec;
    std::filesystem::remove(platform::ServiceStatusPath(TestServiceName()), ec);
    pid_ = Spawn(nullptr, nullptr, program, environment);
    // A failed fork leaves pid_ at -1.
    if (pid_ < 0) return false;
    const std::string doorbell = names::RequestEventName(TestServiceName());
    return WaitUntil(
        [&] {
            int status = 0;
            // An early exit is reaped here and ends the wait at once; the trailing pid_ > 0 then
            // turns the result into false.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return true;   // exited early: reported below
            }
            // Running: the doorbell and block exist and the worker takes requests.
            auto reported = platform::ReadServiceStatus(TestServiceName());
            // Running is judged by the status file and the request event together.
            return reported && reported->state == platform::ServiceState::Running &&
                   platform::NamedObjectExists(doorbell);
        },
        wait) && pid_ > 0;
}

int ServiceProcess::Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    // The raw wait status is returned, not an exit code; a death by signal shows through
    // WIFSIGNALED on it.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

bool ServiceProcess::WaitStopped(std::chrono::milliseconds wait) {
    // State T is a stop; a pid_ at or below zero never matches.
    return WaitUntil([&] { return pid_ > 0 && ProcessState(pid_) == 'T'; }, wait);
}

void ServiceProcess::Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

bool ServiceProcess::Pause() {
    // Success is read back from the status file as Paused, for up to ten seconds.
    Signal(SIGUSR1);
    return WaitUntil(
        [] {
            auto s = platform::ReadServiceStatus(TestServiceName());
            return s && s->state == platform::ServiceState::Paused;
        },
        std::chrono::seconds(10));
}

// Returns at once, without waiting for the status to change.
void ServiceProcess::Resume() { Signal(SIGUSR2); }

void ServiceProcess::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Reaped at once, so no zombie is left behind.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace care::test
