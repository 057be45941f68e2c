// A second process for tests that cross processes: the body runs in a
// forked child and its return value is the exit status. Nothing else runs
// in the child (no destructors of the parent's objects, no test assertions),
// so the body reports by exit code. Only the forking thread comes along:
// where other threads run (a Qt test), a lock one of them held stays held
// in the child, the allocator's among them, so such a body only starts a
// program of its own (as MutexHolder does).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace care::test {

class ChildProcess {
public:
    template <class Body>
    static ChildProcess Fork(Body&& body) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Dies with the test, so a crashed test leaves no child holding its output.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int code = 100;
            try {
                code = body();
            } catch (...) {
            }
            _exit(code);
        }
        return ChildProcess(pid);
    }

    ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess() { Kill(); }

    bool started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // The exit status; 128 + the signal when killed; -1 when never started.
    int Wait() {
        if (pid_ <= 0) return -1;
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // SIGKILL, so the child runs nothing more, then reaps it.
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        Wait();
    }

private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_;
};

// A one-way "ready" signal between processes, made before the fork.
class Notice {
public:
    Notice() {
        if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    Notice(const Notice&) = delete;
    Notice& operator=(const Notice&) = delete;
    ~Notice() {
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }

    // The end Give writes to, for a program the child executes.
    int WriteEnd() const { return fds_[1]; }

    void Give() {
        const char c = 1;
        while (write(fds_[1], &c, 1) < 0 && errno == EINTR) {
        }
    }
    bool Await(std::chrono::milliseconds timeout) { return Take(timeout) != 0; }
    // The next byte given (a program may give several kinds), or 0 when
    // none came within `timeout`.
    char Take(std::chrono::milliseconds timeout) {
        pollfd p{fds_[0], POLLIN, 0};
        char c = 0;
        return poll(&p, 1, static_cast<int>(timeout.count())) == 1 && read(fds_[0], &c, 1) == 1 ? c : 0;
    }

private:
    int fds_[2];
};

}  // namespace care::test
