// Request round trip through the client library's exported function and a
// real careagent, against the floor: a bare futex ping-pong between two
// processes. Both run pinned to one CPU and then to two CPUs; samples of the
// two are interleaved and repeated, and the min and median ratios printed.
// Nothing here passes or fails.
#include <atomic>
#include <chrono>
#include <cstdio>

#include "bench/bench_support.h"
#include "link/carelink.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5000;
constexpr int kSamples = 9;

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
        const double f = care::bench::FutexPingPongMicros(agentCpus, kRounds);
        const double r = RequestMicros(failures);
        floors.push_back(f);
        requests.push_back(r);
        ratios.push_back(r / f);
    }
    char label2[64];
    std::snprintf(label2, sizeof label2, "%-10s futex ping-pong (us)", label);
    care::bench::PrintSpread(label2, floors, "");
    std::snprintf(label2, sizeof label2, "%-10s request (us)", label);
    care::bench::PrintSpread(label2, requests, "");
    std::snprintf(label2, sizeof label2, "%-10s ratio request/floor", label);
    care::bench::PrintSpread(label2, ratios, "");
    if (failures) std::printf("%-10s some requests failed\n", label);
}

}  // namespace

int main() {
    care::bench::PrivateRoot root;
    if (!root.ok()) return 1;
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    care::bench::PrintLoadAverage("at start");
    Measure("one CPU", {0}, {0});
    if (cpus > 1) Measure("two CPUs", {0}, {1});
    care::bench::PrintLoadAverage("at end");
    return 0;
}
