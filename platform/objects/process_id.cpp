#include "platform/objects/process_id.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace care::platform {

namespace {

thread_local int32_t tThreadId = 0;
std::atomic<int32_t> gProcessId{0};

void ForgetIds() {
    tThreadId = 0;
    gProcessId.store(0, std::memory_order_relaxed);
}

void WatchForks() {
    static const bool registered = pthread_atfork(nullptr, nullptr, ForgetIds) == 0;
    (void)registered;
}

}  // namespace

int32_t CurrentThreadId() {
    if (tThreadId == 0) {
        WatchForks();
        tThreadId = static_cast<int32_t>(gettid());
    }
    return tThreadId;
}

int32_t CurrentProcessId() {
    int32_t pid = gProcessId.load(std::memory_order_relaxed);
    if (pid == 0) {
        WatchForks();
        pid = static_cast<int32_t>(getpid());
        gProcessId.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

bool ProcessAlive(int32_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

bool ThreadAlive(int32_t pid, int32_t tid) {
    return syscall(SYS_tgkill, pid, tid, 0) == 0 || errno == EPERM;
}

char ThreadState(int32_t tid) {
    if (tid <= 0) return 0;
    // /proc/<tid>/stat: "tid (name) S ...", the name may hold spaces and
    // parentheses, so the state is the first field after the last ')'.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", tid);
    std::FILE* f = std::fopen(path, "re");
    if (!f) return 0;
    char line[512];
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    const char* close = read ? std::strrchr(line, ')') : nullptr;
    return close && close[1] == ' ' ? close[2] : 0;
}

bool ThreadStopped(int32_t tid) {
    const char state = ThreadState(tid);
    return state == 'T' || state == 't';
}

std::optional<ThreadLook> LookAtThread(int32_t tid) {
    if (tid <= 0) return std::nullopt;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/status", tid);
    std::FILE* f = std::fopen(path, "re");
    if (!f) return std::nullopt;
    // "State:\tT (stopped)", "voluntary_ctxt_switches:\t12",
    // "nonvoluntary_ctxt_switches:\t3"; the name line comes first and may
    // hold anything but a newline.
    ThreadLook look;
    int counts = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long n = 0;
        if (std::strncmp(line, "State:", 6) == 0) {
            std::sscanf(line + 6, " %c", &look.state);
        } else if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &n) == 1 ||
                   std::sscanf(line, "nonvoluntary_ctxt_switches: %llu", &n) == 1) {
            look.switches += n;
            ++counts;
        }
    }
    std::fclose(f);
    if (look.state == 0 || counts != 2) return std::nullopt;
    return look;
}

}  // namespace care::platform
