// care_namespace_holder DIR WAY [MS]: holds the lock of the object namespace
// in DIR (an flock on DIR/.lock), as a process caught inside a create, open
// or probe of a named object would, and writes its process id (int32) to
// descriptor 3 once it holds it. WAY:
//   stop      stops itself (SIGSTOP), and lets go once continued
//   busy MS   makes system calls without a pause for MS ms (traced by
//             strace, it is stopped at each of them)
//   sleep MS  sleeps for MS ms
//   hold      holds it until killed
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::string way = argv[2];
    const long long ms = argc > 3 ? std::atoll(argv[3]) : 0;
    const int fd = open((std::string(argv[1]) + "/.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) return 1;
    const int32_t pid = getpid();
    if (write(3, &pid, sizeof pid) != sizeof pid) return 1;
    if (way == "stop") {
        raise(SIGSTOP);
    } else if (way == "busy") {
        for (const timespec start = Now(); MsSince(start) < ms;) syscall(SYS_getppid);
    } else if (way == "sleep") {
        timespec end = Now();
        end.tv_sec += static_cast<time_t>(ms / 1000 + (end.tv_nsec + ms % 1000 * 1'000'000) / 1'000'000'000);
        end.tv_nsec = (end.tv_nsec + ms % 1000 * 1'000'000) % 1'000'000'000;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) != 0) {
        }
    } else if (way == "hold") {
        for (;;) pause();
    } else {
        return 2;
    }
    return 0;
}
