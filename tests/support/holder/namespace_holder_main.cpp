// care_namespace_holder DIR WAY [MS]: holds the lock of the object namespace
// in DIR (an flock on DIR/.lock), as a process caught inside a create, open
// or probe of a named object would, and writes its process id (int32) to
// descriptor 3 once it holds it. WAY:
//   stop          stops itself (SIGSTOP), and lets go once continued
//   busy MS       makes system calls without a pause for MS ms (traced by
//                 strace, it is stopped at each of them)
//   sleep MS      sleeps for MS ms
//   hold          holds it until killed
// or, with a second thread that takes the lock while the main thread waits
// for it, the report then being the process id and that thread's id:
//   worker-spins MS  the thread spins for MS ms, with no system call
//   worker-calls MS  the thread makes system calls for MS ms
//   worker-stops     the thread stops the process, and lets go once continued
//   worker-holds MS  the thread keeps the lock; the main thread sleeps MS ms
//                    and ends the process
// Then it lets go and ends. It dies with its parent (a tracer among them).
// A program of its own, so that a tool such as strace can run it.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

timespec Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

long long MsSince(const timespec& start) {
    const timespec now = Now();
    return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1'000'000;
}

void SleepFor(long long ms) {
    timespec end = Now();
    end.tv_sec += static_cast<time_t>(ms / 1000 + (end.tv_nsec + ms % 1000 * 1'000'000) / 1'000'000'000);
    end.tv_nsec = (end.tv_nsec + ms % 1000 * 1'000'000) % 1'000'000'000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) != 0) {
    }
}

// Keeps the thread busy for `ms`: making system calls, or spinning on the
// clock, which takes none (vDSO).
void BusyFor(long long ms, bool calls) {
    for (const timespec start = Now(); MsSince(start) < ms;)
        if (calls) syscall(SYS_getppid);
}

bool Report(const int32_t* ids, int n) {
    return write(3, ids, n * sizeof *ids) == static_cast<ssize_t>(n * sizeof *ids);
}

int HoldInWorker(int fd, const std::string& way, long long ms) {
    std::thread worker([&] {
        if (flock(fd, LOCK_EX) != 0) _exit(1);
        const int32_t ids[2] = {getpid(), gettid()};
        if (!Report(ids, 2)) _exit(1);
        if (way == "worker-stops") {
            // At this thread: sent to the process, the stop could be taken
            // by the main thread while this one runs on and lets go.
            raise(SIGSTOP);
        } else if (way == "worker-holds") {
            for (;;) pause();
        } else {
            BusyFor(ms, way == "worker-calls");
        }
        flock(fd, LOCK_UN);
    });
    if (way == "worker-holds") {
        SleepFor(ms);
        _exit(0);
    }
    worker.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::string way = argv[2];
    const long long ms = argc > 3 ? std::atoll(argv[3]) : 0;
    const int fd = open((std::string(argv[1]) + "/.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    if (way.starts_with("worker-")) return HoldInWorker(fd, way, ms);
    if (flock(fd, LOCK_EX) != 0) return 1;
    const int32_t pid = getpid();
    if (!Report(&pid, 1)) return 1;
    if (way == "stop") {
        raise(SIGSTOP);
    } else if (way == "busy") {
        BusyFor(ms, true);
    } else if (way == "sleep") {
        SleepFor(ms);
    } else if (way == "hold") {
        for (;;) pause();
    } else {
        return 2;
    }
    return 0;
}
