// Shared pieces of the request benchmarks: a private object namespace, a
// real careagent started from the build, CPU pinning and sample statistics.
#pragma once

#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "common/app_settings.h"
#include "common/object_names.h"
#include "platform/objects/named_objects.h"

namespace care::bench {

// For a benchmark this machine cannot run (no root, loop devices, FUSE...):
// says what it needs and gives the status for main to return, the one
// tools/benchmarks.sh names in CARE_BENCH_SKIP_STATUS so that it tells a skip
// apart from a failure; 0 when the benchmark is run by hand.
inline int Skipped(const char* bench, const std::string& needs) {
    std::printf("%s: skipped (%s)\n", bench, needs.c_str());
    const char* status = std::getenv("CARE_BENCH_SKIP_STATUS");
    return status && *status ? std::atoi(status) : 0;
}

// The object namespace on tmpfs, as /run is on an installed system; removed
// when the benchmark ends.
class PrivateRoot {
public:
    PrivateRoot() {
        char dir[] = "/dev/shm/carebench.XXXXXX";
        if (mkdtemp(dir)) {
            path_ = dir;
            setenv("CARE_ROOT", dir, 1);
        }
    }
    ~PrivateRoot() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
};

// Pins the calling process (and what it forks afterwards) to `cpus`.
inline bool PinTo(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// careagent from the build, running until the object is destroyed.
class Agent {
public:
    Agent() {
        const auto agent = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "careagent";
        pid_ = fork();
        if (pid_ == 0) {
            execl(agent.c_str(), agent.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string doorbell = names::RequestEventName(GetAppIniString("ServiceName"));
        for (int i = 0; i < 1000 && !platform::NamedObjectExists(doorbell); ++i) usleep(10000);
    }
    ~Agent() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Seconds `f` takes; `ok` is cleared when it fails.
inline double TimedStep(const std::function<bool()>& f, bool& ok) {
    const auto t0 = std::chrono::steady_clock::now();
    ok = f() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    return v[i];
}

// The machine's load average, printed with every result: a benchmark run
// beside other work says so.
inline void PrintLoadAverage(const char* when) {
    double load[3] = {};
    if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// "min a, median b, max c" of the samples.
inline void PrintSpread(const char* label, const std::vector<double>& v, const char* unit) {
    if (v.empty()) return;
    std::printf("%s: min %.2f%s, median %.2f%s, max %.2f%s\n", label, *std::min_element(v.begin(), v.end()), unit,
                Percentile(v, 0.5), unit, *std::max_element(v.begin(), v.end()), unit);
}

// The floor of a request: two processes hand a token back and forth through
// one shared futex word, `rounds` times; the peer runs on `peerCpus`.
// Microseconds per round trip.
inline double FutexPingPongMicros(const std::vector<int>& peerCpus, int rounds) {
    auto wait = [](std::atomic<int>* a, int v) { syscall(SYS_futex, a, FUTEX_WAIT, v, nullptr, nullptr, 0); };
    auto wake = [](std::atomic<int>* a) { syscall(SYS_futex, a, FUTEX_WAKE, 1, nullptr, nullptr, 0); };
    auto* word = static_cast<std::atomic<int>*>(
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (word) std::atomic<int>(0);
    const pid_t peer = fork();
    if (peer == 0) {
        PinTo(peerCpus);
        for (int i = 0; i < rounds; ++i) {
            while (word->load() != 1) wait(word, 0);
            word->store(0);
            wake(word);
        }
        _exit(0);
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        word->store(1);
        wake(word);
        while (word->load() != 0) wait(word, 1);
    }
    const auto us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    waitpid(peer, nullptr, 0);
    munmap(word, 4096);
    return us / rounds;
}

}  // namespace care::bench
