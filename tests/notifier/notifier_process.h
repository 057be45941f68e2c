// A real carenotifier process for a test, started from build/bin with the
// test's environment (PATH, CARE_ROOT, XDG folders).
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/service_process.h"

extern char** environ;

namespace care::test {

class NotifierProcess {
public:
    // The program path from CARE_BIN_DIR comes first, then `args`; `argv` points into the strings
    // of `all`, so `all` must live until posix_spawn returns. The child gets the current
    // `environ`, so variables set beforehand reach it. A failed spawn leaves `pid_` at -1, and
    // Running, WaitFor and Kill then treat it as no process.
    explicit NotifierProcess(std::vector<std::string> args = {}) {
        std::vector<std::string> all{std::string(CARE_BIN_DIR) + "/carenotifier"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~NotifierProcess() { Kill(); }
    NotifierProcess(const NotifierProcess&) = delete;
    NotifierProcess& operator=(const NotifierProcess&) = delete;

    // The exit status when the program ends within `limit`; -1 otherwise.
    int WaitFor(std::chrono::milliseconds limit) {
        int status = -1;
        const bool ended = WaitUntil(
            [&] {
                int s = 0;
                if (pid_ <= 0 || waitpid(pid_, &s, WNOHANG) != pid_) return false;
                // A normal exit gives its code; death by a signal gives 128 plus the signal
                // number, so SIGKILL (9) gives 137.
                status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
                // The child is reaped here, so clearing `pid_` keeps the destructor's Kill from
                // signalling that pid again.
                pid_ = -1;
                return true;
            },
            limit);
        return ended ? status : -1;
    }
    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        // The blocking wait reaps the killed child before `pid_` is cleared.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace care::test
