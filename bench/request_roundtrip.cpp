// Request round trip through the client library's exported function and a
// real careagent, against the floor: a bare futex ping-pong between two
// processes. Both run pinned to one CPU and then to two CPUs; samples of the
// two are interleaved and repeated, and the min and median ratios printed.
// Nothing here passes or fails.
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "bench/bench_support.h"
#include "link/carelink.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5000;
constexpr int kSamples = 9;

void FutexWait(std::atomic<int>* a, int v) { syscall(SYS_futex, a, FUTEX_WAIT, v, nullptr, nullptr, 0); }
void FutexWake(std::atomic<int>* a) { syscall(SYS_futex, a, FUTEX_WAKE, 1, nullptr, nullptr, 0); }

// Two processes hand a token back and forth through one shared futex word.
// The peer runs where the agent runs.
double FutexPingPongMicros(const std::vector<int>& peerCpus) {
    auto* word = static_cast<std::atomic<int>*>(
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (word) std::atomic<int>(0);
    const pid_t peer = fork();
    if (peer == 0) {
        care::bench::PinTo(peerCpus);
        for (int i = 0; i < kRounds; ++i) {
            while (word->load() != 1) FutexWait(word, 0);
            word->store(0);
            FutexWake(word);
        }
        _exit(0);
    }
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        word->store(1);
        FutexWake(word);
        while (word->load() != 0) FutexWait(word, 1);
    }
    const auto us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    waitpid(peer, nullptr, 0);
    munmap(word, 4096);
    return us / kRounds;
}

// The cheapest request, as a program calls it.
double RequestMicros(int& failures) {
    int status[7];
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) failures += SSDSVCTrimGetStatus(status) != 2000;
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRounds;
}

void Measure(const char* label, const std::vector<int>& clientCpus, const std::vector<int>& agentCpus) {
    care::bench::PinTo(agentCpus);
    care::bench::Agent agent;   // inherits the agent's pinning
    care::bench::PinTo(clientCpus);
    std::vector<double> floors, requests, ratios;
    int failures = 0;
    RequestMicros(failures);   // warm up: objects opened, pages touched
    for (int s = 0; s < kSamples; ++s) {
        const double f = FutexPingPongMicros(agentCpus);
        const double r = RequestMicros(failures);
        floors.push_back(f);
        requests.push_back(r);
        ratios.push_back(r / f);
    }
    std::printf("%-10s futex ping-pong %7.2f us (min) %7.2f us (median)\n", label,
                *std::min_element(floors.begin(), floors.end()), care::bench::Percentile(floors, 0.5));
    std::printf("%-10s request         %7.2f us (min) %7.2f us (median)\n", label,
                *std::min_element(requests.begin(), requests.end()), care::bench::Percentile(requests, 0.5));
    std::printf("%-10s ratio request/floor: min %.2f, median %.2f%s\n", label,
                *std::min_element(ratios.begin(), ratios.end()), care::bench::Percentile(ratios, 0.5),
                failures ? " (some requests failed)" : "");
}

}  // namespace

int main() {
    care::bench::PrivateRoot root;
    if (!root.ok()) return 1;
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    Measure("one CPU", {0}, {0});
    if (cpus > 1) Measure("two CPUs", {0}, {1});
    return 0;
}
