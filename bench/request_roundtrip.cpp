// Request round trip through the client library and a real careagent,
// against the floor: a bare futex ping-pong between two processes.
// Prints both and their ratio; nothing here passes or fails.
#include <linux/futex.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/app_settings.h"
#include "common/object_names.h"
#include "common/result_codes.h"
#include "common/ssd_request.h"
#include "link/link_app.h"
#include "platform/objects/named_objects.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 20000;

void FutexWait(std::atomic<int>* a, int v) { syscall(SYS_futex, a, FUTEX_WAIT, v, nullptr, nullptr, 0); }
void FutexWake(std::atomic<int>* a) { syscall(SYS_futex, a, FUTEX_WAKE, 1, nullptr, nullptr, 0); }

// Two processes hand a token back and forth through one shared futex word.
double FutexPingPongMicros() {
    auto* word = static_cast<std::atomic<int>*>(
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (word) std::atomic<int>(0);
    const pid_t peer = fork();
    if (peer == 0) {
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

double RequestRoundTripMicros() {
    const std::string agent = (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin" /
                               "careagent").string();
    const pid_t service = fork();
    if (service == 0) {
        execl(agent.c_str(), agent.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string doorbell = care::names::RequestEventName(care::GetAppIniString("ServiceName"));
    for (int i = 0; i < 1000 && !care::platform::NamedObjectExists(doorbell); ++i) usleep(10000);

    struct {
        care::_SSD_REQUEST header;
        int32_t answer[3];
    } record{};
    auto& app = care::link::CZelSSDCtrlApp::Instance();
    const auto start = Clock::now();
    int failures = 0;
    for (int i = 0; i < kRounds; ++i) {
        record.header = {care::kReqScanGetResult, 2000, sizeof record};
        app.LockClient();
        failures += app.Exchange(&record, sizeof record) != care::result::kServiceOk;
        app.UnlockClient();
    }
    const auto us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    kill(service, SIGTERM);
    waitpid(service, nullptr, 0);
    if (failures) std::printf("request round trip: %d failed exchanges\n", failures);
    return us / kRounds;
}

}  // namespace

int main() {
    // The object namespace lives on tmpfs, as /run does on an installed system.
    char root[] = "/dev/shm/carebench.XXXXXX";
    if (!mkdtemp(root)) return 1;
    setenv("CARE_ROOT", root, 1);
    const double floor = FutexPingPongMicros();
    const double request = RequestRoundTripMicros();
    std::printf("futex ping-pong:     %8.2f us per round trip\n", floor);
    std::printf("request round trip:  %8.2f us per request\n", request);
    std::printf("ratio request/floor: %8.1f\n", request / floor);
    std::filesystem::remove_all(root);
    return 0;
}
