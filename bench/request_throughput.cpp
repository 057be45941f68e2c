// Requests per second through a real careagent for 1, 2, 4 and 8 client
// processes calling at once, with how evenly the client mutex served them
// (least-served over most-served client) and the 99th and 99.9th
// percentiles of one call's time. Nothing here passes or fails.
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/bench_support.h"
#include "link/carelink.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRun = std::chrono::seconds(2);
constexpr std::size_t kMaxLatencies = 1 << 20;

// What the clients report back through shared memory.
struct Shared {
    std::atomic<int> go;
    std::atomic<uint64_t> served[8];
    std::atomic<uint64_t> failed;
    std::atomic<uint64_t> latencyCount;
    float latencyUs[kMaxLatencies];
};

void Client(Shared& shared, int index, Clock::time_point end) {
    int status[7];
    while (shared.go.load() == 0) sched_yield();
    while (Clock::now() < end) {
        const auto start = Clock::now();
        const int r = SSDSVCTrimGetStatus(status);
        const auto us = std::chrono::duration<float, std::micro>(Clock::now() - start).count();
        if (r != 2000) shared.failed.fetch_add(1);
        shared.served[index].fetch_add(1);
        const uint64_t n = shared.latencyCount.fetch_add(1);
        if (n < kMaxLatencies) shared.latencyUs[n] = us;
    }
}

void Run(int clients) {
    auto* shared = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (shared) Shared{};
    const auto end = Clock::now() + std::chrono::milliseconds(200) + kRun;
    std::vector<pid_t> pids;
    for (int c = 0; c < clients; ++c) {
        const pid_t pid = fork();
        if (pid == 0) {
            Client(*shared, c, end);
            _exit(0);
        }
        pids.push_back(pid);
    }
    usleep(200000);
    shared->go.store(1);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);

    uint64_t total = 0, least = UINT64_MAX, most = 0;
    for (int c = 0; c < clients; ++c) {
        const uint64_t n = shared->served[c].load();
        total += n;
        least = std::min(least, n);
        most = std::max(most, n);
    }
    const auto count = std::min<uint64_t>(shared->latencyCount.load(), kMaxLatencies);
    std::vector<double> latencies(shared->latencyUs, shared->latencyUs + count);
    const double seconds = std::chrono::duration<double>(kRun).count();
    std::printf("%d client(s): %8.0f requests/s, least/most served %.2f, p99 %8.1f us, p99.9 %8.1f us%s\n",
                clients, static_cast<double>(total) / seconds, most ? double(least) / double(most) : 0.0,
                care::bench::Percentile(latencies, 0.99), care::bench::Percentile(latencies, 0.999),
                shared->failed.load() ? " (some requests failed)" : "");
    munmap(shared, sizeof(Shared));
}

}  // namespace

int main() {
    care::bench::PrivateRoot root;
    if (!root.ok()) return 1;
    care::bench::Agent agent;
    for (int clients : {1, 2, 4, 8}) Run(clients);
    return 0;
}
