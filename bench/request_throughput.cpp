// Requests per second through a real careagent for 1, 2, 4 and 8 client
// processes calling at once, against the floor of the same CPUs: a bare
// futex ping-pong between two processes. Agent, clients and the floor's
// processes are pinned to the same CPUs; the floor and the client counts
// are measured in turn, round after round. Printed with the load average:
// throughput and its ratio to the floor, the ratio of several clients to
// one client in the same round (goal: at least 0.5 for eight), how evenly
// the client mutex served them (least-served over most-served client, goal:
// at least 0.9), each as min, median and max over the rounds, and the 99th
// and 99.9th percentiles of one call. Nothing here passes or fails.
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "bench/bench_support.h"
#include "link/carelink.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRun = std::chrono::milliseconds(500);
constexpr int kSamples = 7;
constexpr int kFloorRounds = 20000;
constexpr std::size_t kMaxLatencies = 1 << 20;
constexpr int kClientCounts[] = {1, 2, 4, 8};

// What the clients report back through shared memory.
struct Shared {
    std::atomic<int> go;
    std::atomic<uint64_t> served[8];
    std::atomic<uint64_t> failed;
    std::atomic<uint64_t> latencyCount;
    float latencyUs[kMaxLatencies];
};

void Client(Shared& shared, int index) {
    int status[7];
    while (shared.go.load() == 0) sched_yield();
    const auto end = Clock::now() + kRun;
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

struct Sample {
    double perSecond = 0;
    double fairness = 0;
    double p99 = 0, p999 = 0;
    bool failed = false;
};

Sample Run(int clients) {
    auto* shared = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (shared) Shared{};
    std::vector<pid_t> pids;
    for (int c = 0; c < clients; ++c) {
        const pid_t pid = fork();
        if (pid == 0) {
            Client(*shared, c);
            _exit(0);
        }
        pids.push_back(pid);
    }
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
    Sample s;
    s.perSecond = static_cast<double>(total) / std::chrono::duration<double>(kRun).count();
    s.fairness = most ? double(least) / double(most) : 0.0;
    s.p99 = care::bench::Percentile(latencies, 0.99);
    s.p999 = care::bench::Percentile(latencies, 0.999);
    s.failed = shared->failed.load() != 0;
    munmap(shared, sizeof(Shared));
    return s;
}

}  // namespace

int main() {
    care::bench::PrivateRoot root;
    if (!root.ok()) return 1;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    std::vector<int> cpus;
    for (int c = 0; c < std::min<long>(online, 4); ++c) cpus.push_back(c);
    std::printf("agent, clients and floor pinned to CPUs 0-%d\n", cpus.back());
    care::bench::PrintLoadAverage("at start");
    care::bench::PinTo(cpus);
    care::bench::Agent agent;   // inherits the pinning
    Run(1);                     // warm up: objects opened, pages touched

    std::vector<double> floorPerSecond;
    std::map<int, std::vector<Sample>> samples;
    for (int s = 0; s < kSamples; ++s) {
        floorPerSecond.push_back(1e6 / care::bench::FutexPingPongMicros(cpus, kFloorRounds));
        for (int clients : kClientCounts) samples[clients].push_back(Run(clients));
    }

    care::bench::PrintSpread("floor (futex round trips/s)", floorPerSecond, "");
    for (int clients : kClientCounts) {
        std::vector<double> rate, ratio, drop, fairness, p99, p999;
        bool failed = false;
        for (int i = 0; i < kSamples; ++i) {
            const Sample& s = samples[clients][i];
            rate.push_back(s.perSecond);
            ratio.push_back(s.perSecond / floorPerSecond[i]);
            // Against the one-client sample of the same round, moments apart.
            drop.push_back(s.perSecond / samples[1][i].perSecond);
            fairness.push_back(s.fairness);
            p99.push_back(s.p99);
            p999.push_back(s.p999);
            failed |= s.failed;
        }
        char label[96];
        std::printf("%d client(s)%s\n", clients, failed ? " (some requests failed)" : "");
        std::snprintf(label, sizeof label, "  requests/s");
        care::bench::PrintSpread(label, rate, "");
        care::bench::PrintSpread("  ratio to the floor", ratio, "");
        if (clients > 1) care::bench::PrintSpread("  against one client (same round)", drop, "");
        care::bench::PrintSpread("  least/most served", fairness, "");
        care::bench::PrintSpread("  p99 (us)", p99, "");
        care::bench::PrintSpread("  p99.9 (us)", p999, "");
    }
    care::bench::PrintLoadAverage("at end");
    return 0;
}
