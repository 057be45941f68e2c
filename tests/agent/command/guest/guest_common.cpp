/*
 * Shared helpers for the guest programs: console lines through Put, shell and sysfs reading,
 * mapping a device path to a disk name, and the careagent lifecycle. StartService forks careagent
 * and polls a caller-given carelink request until the service answers. The caller then starts a
 * job, and FollowJob watches the job mutex and the status request until the job ends. StopService
 * sends SIGTERM and reaps the child, so it must come after any request that needs the service.
 */
#include "guest_common.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "common/object_names.h"
#include "link/carelink.h"
#include "platform/objects/named_objects.h"
#include "platform/storage/device.h"
#include "platform/storage/storage.h"
#include "platform/volumes/device_path.h"

namespace care::guest {

namespace {

// StartService keeps polling while the request returns this value; any other result counts as the
// service being up.
constexpr int kNotRunning = 2004;
constexpr int kStartPolls = 300;   // 30 s of 100 ms
constexpr int kJobPolls = 6000;    // 20 minutes of 200 ms: TCG is slow
// FollowJob records a state only from a status reply that returns this value; other replies are
// skipped.
constexpr int kStatusAnswered = 2000;

bool JobRunning() { return platform::NamedObjectExists(names::kJobMutex); }

// The set is sorted and holds no duplicates, so {3,1,3} gives "1,3"; an empty set gives "".
std::string Joined(const std::set<int>& values) {
    std::string s;
    for (int v : values) s += (s.empty() ? "" : ",") + std::to_string(v);
    return s;
}

}  // namespace

void Put(const std::string& key, const std::string& value) {
    std::printf("CARE %s %s\n", key.c_str(), value.c_str());
    std::fflush(stdout);
}

void Put(const std::string& key, long long value) { Put(key, std::to_string(value)); }

std::string Run(const std::string& command) {
    std::string out;
    // Standard error is discarded so that only the command's stdout is captured; if popen fails
    // the result is empty.
    if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        // Reads in 4 KiB chunks until fread returns 0, so output of any length is collected.
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string FirstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    // Spaces, tabs and CR are trimmed from both ends; a missing file or a blank line gives "".
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// When there is no slash, rfind gives npos and npos + 1 wraps to 0, so the path comes back whole.
std::string Name(const std::string& devicePath) { return devicePath.substr(devicePath.rfind('/') + 1); }

// Matches the opened device's number against the enumerated drives; a failed open, no number or no
// matching drive each give "none".
std::string DiskOfPath(const std::string& path) {
    auto device = platform::OpenStorage(path);
    const auto number = device ? device->GetDeviceNumber() : std::nullopt;
    if (!number) return "none";
    for (const auto& d : platform::EnumeratePhysicalDrives())
        if (d.number == number->deviceNumber) return Name(d.devicePath);
    return "none";
}

bool StartService(pid_t& service, const std::function<int()>& request) {
    service = fork();
    if (service == 0) {
        // The child becomes careagent; if execl fails it leaves with 127 through _exit, without
        // running the parent's atexit handlers or flushing copied stdio buffers.
        execl("/care/careagent", "careagent", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Polls every 100 ms, up to kStartPolls times. Any reply other than kNotRunning, including an
    // error, counts as started.
    for (int i = 0; i < kStartPolls; ++i) {
        if (request() != kNotRunning) return true;
        usleep(100000);
    }
    return false;
}

int StopService(pid_t service) {
    // SIGTERM, then a blocking waitpid; a child ended by a signal rather than by exit gives 999.
    kill(service, SIGTERM);
    int status = 0;
    waitpid(service, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 999;
}

FollowedJob FollowJob() {
    // Gives the job up to 5 s (50 polls of 100 ms) to take its mutex, since the caller has only
    // just started it. If the mutex never appears, the main loop does not run and the job is
    // reported as ended with no states.
    for (int i = 0; i < 50 && !JobRunning(); ++i) usleep(100000);
    std::set<int> states;
    int status[7] = {};
    for (int i = 0; i < kJobPolls && JobRunning(); ++i) {
        // status[1] is the job state; each distinct value is kept once.
        if (SSDSVCTrimGetStatus(status) == kStatusAnswered) states.insert(status[1]);
        usleep(200000);
    }
    // ended is false only when the mutex still exists after all kJobPolls polls.
    return {!JobRunning(), Joined(states)};
}

}  // namespace care::guest
