#include "platform/objects/process_id.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

namespace {

// One look at the thread whose status file is at `path` (see LookAtThread).
std::optional<ThreadLook> LookAt(const char* path) {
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

// Calls `thread` with the id of each thread of process `pid` while it
// returns true. False when the threads cannot be listed, there are none, or
// `thread` said false.
template <class Thread>
bool EachThread(int32_t pid, Thread&& thread) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/task", pid);
    DIR* dir = opendir(path);
    if (!dir) return false;
    bool any = false, all = true;
    while (const dirent* entry = all ? readdir(dir) : nullptr) {
        char* end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        if (tid <= 0 || *end != 0) continue;   // "." and ".."
        any = true;
        all = thread(static_cast<int32_t>(tid));
    }
    closedir(dir);
    return any && all;
}

}  // namespace

std::optional<ThreadLook> LookAtThread(int32_t tid) {
    if (tid <= 0) return std::nullopt;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/status", tid);
    return LookAt(path);
}

StoppedStretch::Clock::duration StoppedStretch::Look(int32_t tid, Clock::time_point now) {
    const std::optional<ThreadLook> look = LookAtThread(tid);
    if (!look || !look->Stopped()) {
        Reset();
        return {};
    }
    seen_.assign(1, {tid, look->switches});
    return Judge(now);
}

StoppedStretch::Clock::duration StoppedStretch::LookAtProcess(int32_t pid, Clock::time_point now) {
    // The main thread first, alone: a live holder is mostly found running
    // or asleep there, for one read.
    const std::optional<ThreadLook> main = LookAtThread(pid);
    if (!main || !main->Stopped()) {
        Reset();
        return {};
    }
    seen_.clear();
    const bool allStopped = EachThread(pid, [&](int32_t tid) {
        char path[48];
        std::snprintf(path, sizeof path, "/proc/%d/task/%d/status", pid, tid);
        const std::optional<ThreadLook> look = LookAt(path);
        if (!look || !look->Stopped()) return false;
        seen_.emplace_back(tid, look->switches);
        return true;
    });
    if (!allStopped) {
        Reset();
        return {};
    }
    std::sort(seen_.begin(), seen_.end());
    return Judge(now);
}

StoppedStretch::Clock::duration StoppedStretch::Judge(Clock::time_point now) {
    // Other threads than last time, or the same after one of them ran (its
    // switches moved, see ThreadLook): a new stretch.
    if (!since_ || seen_ != last_) {
        last_.swap(seen_);
        since_ = now;
    }
    return now - *since_;
}

}  // namespace care::platform
