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

std::chrono::steady_clock::duration StoppedStretch::Look(int32_t tid, std::chrono::steady_clock::time_point now) {
    const std::optional<ThreadLook> look = LookAtThread(tid);
    if (!look || !look->Stopped()) {
        Reset();
        return {};
    }
    // Another thread, or the same one after it ran: a new stretch.
    if (!since_ || tid_ != tid || switches_ != look->switches) {
        tid_ = tid;
        switches_ = look->switches;
        since_ = now;
    }
    return now - *since_;
}

}  // namespace care::platform
