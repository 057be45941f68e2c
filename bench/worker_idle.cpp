// System calls per second of an idle careagent serving 32 virtual drives,
// beside the floor: a bare loop of 100 ms waits on a named event, which is
// what the worker's idle pass cannot do with less. Both are counted by
// strace over the same time, interleaved and repeated, pinned to the same
// CPU. Nothing here passes or fails; the goal is within 2x of the floor.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "link/carelink.h"
#include "platform/objects/named_objects.h"
#include "platform/objects/roots.h"

namespace {

using namespace std::chrono_literals;
constexpr int kDrives = 32;
constexpr int kSamples = 3;
constexpr auto kWindow = 3s;

void WriteDrives() {
    const auto root = care::platform::CareRoot().value();
    std::ofstream out(care::platform::VirtualDriveListPath(), std::ios::trunc);
    out << "[VirtualDrives]\nRealDrives=0\n";
    for (int i = 0; i < kDrives; ++i)
        out << "\n[Drive" << i << "]\nFlavour=SataSsd\nModel=SSDCare Demo SATA SSD 256GB\nSerial=IDLE" << i
            << "\nImage=" << (root / ("idle" + std::to_string(i) + ".img")).string() << "\nCapacityBytes=67108864\n";
}

// The floor: waits of 100 ms on an event nobody sets, for ever.
pid_t StartWaitLoop() {
    const pid_t pid = fork();
    if (pid == 0) {
        auto event = care::platform::NamedEvent::Create("Global\\CareBenchIdleFloor", false, false);
        for (;;) (void)event->Wait(100ms);
    }
    return pid;
}

// Calls per second of every thread of `pid` over the window; -1 on failure.
double SyscallsPerSecond(pid_t pid) {
    const std::string out = care::platform::CareRoot().value() / "strace.out";
    const pid_t tracer = fork();
    if (tracer == 0) {
        execlp("strace", "strace", "-c", "-f", "-q", "-o", out.c_str(), "-p", std::to_string(pid).c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(kWindow);
    kill(tracer, SIGINT);
    int status = 0;
    waitpid(tracer, &status, 0);
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        // "100.00 0.000123 2 60 [errors] total"
        if (w.size() >= 5 && w.back() == "total") return std::stod(w[3]) / std::chrono::duration<double>(kWindow).count();
    }
    return -1;
}

}  // namespace

int main() {
    care::bench::PrivateRoot root;
    if (!root.ok()) return 1;
    care::bench::PinTo({0});
    care::bench::PrintLoadAverage("at start");
    WriteDrives();
    care::bench::Agent agent;
    // Answered once the worker's first refresh of all drives is done.
    static uint8_t reply[3236];
    if (SSDSVCGetDriveInfo(kDrives - 1, reply) != 0) std::printf("(the last drive did not answer)\n");
    const pid_t agentPid = agent.Pid();
    const pid_t floorPid = StartWaitLoop();
    std::this_thread::sleep_for(1s);

    std::vector<double> agentRates, floorRates, ratios;
    for (int s = 0; s < kSamples; ++s) {
        const double a = SyscallsPerSecond(agentPid);
        const double f = SyscallsPerSecond(floorPid);
        if (a < 0 || f <= 0) {
            std::printf("strace could not count (is it installed?)\n");
            break;
        }
        agentRates.push_back(a);
        floorRates.push_back(f);
        ratios.push_back(a / f);
    }
    kill(floorPid, SIGKILL);
    waitpid(floorPid, nullptr, 0);
    if (ratios.empty()) return 1;
    char label[64];
    std::snprintf(label, sizeof label, "idle careagent, %d drives (syscalls/s)", kDrives);
    care::bench::PrintSpread(label, agentRates, "");
    care::bench::PrintSpread("bare 100 ms wait loop (syscalls/s)", floorRates, "");
    care::bench::PrintSpread("ratio agent/floor", ratios, "");
    care::bench::PrintLoadAverage("at end");
    return 0;
}
