#include "platform/objects/process_id.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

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

}  // namespace care::platform
